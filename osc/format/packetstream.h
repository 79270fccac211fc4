#pragma once

#include "osc/format/framing.h"
#include "osc/format/lengthprefix.h"
#include "osc/format/slip.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace osc {

// The packet framed for a stream: slipEncode() or lengthEncode().
std::string frame(Framing framing, std::string_view packet);

// One TCP connection's incoming bytes as packets. Its framing is the one forced, or else taken
// from the first byte that arrives (framingOf()); answers go back in the same framing.
class PacketStream
{
public:
    explicit PacketStream(std::optional<Framing> forced = std::nullopt, std::size_t maxPacketSize = MaxPacketSize);

    std::vector<Framed> feed(std::string_view bytes);

    // The framing in force; nullopt until the first byte when none was forced.
    std::optional<Framing> framing() const { return m_framing; }
    // The packet framed as this stream's peer reads it (length-prefixed while nothing is known).
    std::string frame(std::string_view packet) const;

    // A length-prefixed stream whose framing was lost: close the connection (LengthDecoder).
    bool failed() const { return m_framing == Framing::Length && m_length.failed(); }
    bool insidePacket() const;

private:
    std::optional<Framing> m_framing;
    SlipDecoder m_slip;
    LengthDecoder m_length;
};

} // namespace osc
