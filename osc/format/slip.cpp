/*
 * Encodes packets in SLIP and decodes a SLIP stream with a three-state machine. Packet collects
 * bytes, Escape waits for the byte after ESC, and Skipping drops a faulty packet until the next
 * END. feed() makes the transitions and append() enforces the size limit. The state and any
 * partial packet carry over between calls, so a packet may arrive split across chunks.
 */
#include "osc/format/slip.h"

namespace osc {

std::string slipEncode(std::string_view packet)
{
    std::string framed;
    // The reserve covers the two ENDs; each escaped byte adds one more, and the string grows past
    // the reserve as needed.
    framed.reserve(packet.size() + 2);
    framed += static_cast<char>(slip::End);
    for (char byte : packet) {
        const auto value = static_cast<std::uint8_t>(byte);
        if (value == slip::End) {
            framed += static_cast<char>(slip::Esc);
            framed += static_cast<char>(slip::EscEnd);
        } else if (value == slip::Esc) {
            framed += static_cast<char>(slip::Esc);
            framed += static_cast<char>(slip::EscEsc);
        } else {
            framed += byte;
        }
    }
    framed += static_cast<char>(slip::End);
    return framed;
}

SlipDecoder::SlipDecoder(std::size_t maxPacketSize)
    : m_maxPacketSize(maxPacketSize)
{
}

std::vector<Framed> SlipDecoder::feed(std::string_view bytes)
{
    std::vector<Framed> out;
    for (char byte : bytes) {
        const auto value = static_cast<std::uint8_t>(byte);
        if (value == slip::End) {
            // END always ends the current packet and resets to Packet, so Skipping lasts only
            // until the next END. Bytes are emitted only when they come from Packet; a packet cut
            // by a fault never comes out, and END END gives nothing.
            if (m_state == State::Escape)
                out.push_back(FramingError{FramingFault::BadEscape, "SLIP: ESC directly before END"});
            else if (m_state == State::Packet && !m_packet.empty())
                out.push_back(std::move(m_packet));
            m_packet.clear();
            m_state = State::Packet;
            continue;
        }
        switch (m_state) {
        case State::Skipping:
            break;
        case State::Packet:
            if (value == slip::Esc)
                m_state = State::Escape;
            else
                append(byte, out);
            break;
        case State::Escape:
            if (value == slip::EscEnd || value == slip::EscEsc) {
                m_state = State::Packet;
                append(static_cast<char>(value == slip::EscEnd ? slip::End : slip::Esc), out);
            } else {
                // END was handled before the switch, so the byte here is never END. It is dropped
                // along with the packet.
                out.push_back(FramingError{FramingFault::BadEscape,
                                           "SLIP: ESC followed by byte " + std::to_string(value)
                                               + ", not ESC_END or ESC_ESC: packet dropped"});
                m_packet.clear();
                m_state = State::Skipping;
            }
            break;
        }
    }
    return out;
}

void SlipDecoder::append(char byte, std::vector<Framed> &out)
{
    // The limit is checked before the byte is added, so a packet of exactly m_maxPacketSize bytes
    // passes and the next byte drops it. shrink_to_fit hands back the memory the large packet
    // held.
    if (m_packet.size() == m_maxPacketSize) {
        out.push_back(FramingError{FramingFault::Oversize, "SLIP: packet longer than "
                                                               + std::to_string(m_maxPacketSize)
                                                               + " bytes: dropped"});
        m_packet.clear();
        m_packet.shrink_to_fit();
        m_state = State::Skipping;
        return;
    }
    m_packet += byte;
}

// Outside a packet means state Packet with nothing held. Escape or Skipping counts as inside even
// with an empty buffer.
bool SlipDecoder::insidePacket() const { return m_state != State::Packet || !m_packet.empty(); }

} // namespace osc
