/*
 * Turns one connection's bytes into packets through either a SLIP decoder or a length-prefix
 * decoder, and frames outgoing packets to match. When no framing is forced, the first non-empty
 * feed() fixes it for good. Both decoders exist, but only the chosen one ever receives bytes.
 */
#include "osc/format/packetstream.h"

namespace osc {

std::string frame(Framing framing, std::string_view packet)
{
    return framing == Framing::Slip ? slipEncode(packet) : lengthEncode(packet);
}

PacketStream::PacketStream(std::optional<Framing> forced, std::size_t maxPacketSize)
    : m_framing(forced)
    , m_slip(maxPacketSize)
    , m_length(maxPacketSize)
{
}

std::vector<Framed> PacketStream::feed(std::string_view bytes)
{
    if (bytes.empty())
        return {};
    // An empty chunk has already returned above, so front() always has a byte to look at here.
    if (!m_framing)
        m_framing = framingOf(static_cast<std::uint8_t>(bytes.front()));
    return *m_framing == Framing::Slip ? m_slip.feed(bytes) : m_length.feed(bytes);
}

std::string PacketStream::frame(std::string_view packet) const
{
    return osc::frame(m_framing.value_or(Framing::Length), packet);
}

bool PacketStream::insidePacket() const
{
    if (!m_framing)
        return false;
    return *m_framing == Framing::Slip ? m_slip.insidePacket() : m_length.insidePacket();
}

} // namespace osc
