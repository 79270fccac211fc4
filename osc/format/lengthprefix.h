#pragma once

#include "osc/format/framing.h"

#include <string>
#include <string_view>
#include <vector>

namespace osc {

// The packet after its size as a big-endian int32, as OSC 1.0 streams (and liblo's TCP) send it.
std::string lengthEncode(std::string_view packet);

// Cuts length-prefixed packets out of a byte stream fed in any chunks. A length of zero is an
// empty packet and ignored. A negative length, or one over the limit, is a BadLength fault
// after which nothing more is read: where the next packet starts is lost, so the caller should
// report it and close the connection.
class LengthDecoder
{
public:
    explicit LengthDecoder(std::size_t maxPacketSize = MaxPacketSize);

    // What these bytes complete, in order: packets, and at most once a BadLength fault.
    std::vector<Framed> feed(std::string_view bytes);

    // True once a BadLength fault was given: every later feed yields nothing.
    bool failed() const { return m_failed; }
    // Whether part of a length or of a packet is held: a stream that ends now ends in the
    // middle of a packet.
    bool insidePacket() const { return !m_failed && (!m_header.empty() || m_body); }

private:
    std::size_t m_maxPacketSize;
    std::string m_header; // the length's bytes read so far, up to 4
    bool m_body = false;  // reading a packet of m_length bytes into m_packet
    std::size_t m_length = 0;
    std::string m_packet;
    bool m_failed = false;
};

} // namespace osc
