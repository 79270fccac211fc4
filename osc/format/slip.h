#pragma once

#include "osc/format/framing.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace osc {

namespace slip {
inline constexpr std::uint8_t End = 0xC0;
inline constexpr std::uint8_t Esc = 0xDB;
inline constexpr std::uint8_t EscEnd = 0xDC;
inline constexpr std::uint8_t EscEsc = 0xDD;
} // namespace slip

// The packet with END before and after it, END and ESC inside it escaped.
std::string slipEncode(std::string_view packet);

// Cuts SLIP packets out of a byte stream fed in any chunks. A packet is read whether or not an
// END comes before it; ENDs with nothing between them are ignored. After a fault (a bad escape,
// a packet over the limit) the rest of that packet is skipped and reading goes on at the next
// END, so the stream stays usable.
class SlipDecoder
{
public:
    explicit SlipDecoder(std::size_t maxPacketSize = MaxPacketSize);

    // What these bytes complete, in order: packets and faults.
    std::vector<Framed> feed(std::string_view bytes);

    // Whether bytes of a packet not yet ended are held (or being skipped): a stream that ends
    // now ends in the middle of a packet.
    bool insidePacket() const;

private:
    enum class State { Packet, Escape, Skipping };

    void append(char byte, std::vector<Framed> &out);

    std::size_t m_maxPacketSize;
    State m_state = State::Packet;
    std::string m_packet;
};

} // namespace osc
