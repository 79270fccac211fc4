/*
 * Frames OSC packets with a four-byte big-endian length, and cuts such packets back out of a
 * stream that arrives in chunks of any size. The decoder keeps a partial length and a partial
 * packet between feed() calls. A packet split across several reads is therefore returned whole by
 * the call that completes it.
 */
#include "osc/format/lengthprefix.h"

#include <algorithm>
#include <cstdint>

namespace osc {

std::string lengthEncode(std::string_view packet)
{
    const auto size = static_cast<std::uint32_t>(packet.size());
    std::string framed;
    framed.reserve(packet.size() + 4);
    // The four size bytes go most significant first: a 20-byte packet gets 00 00 00 14 in front of
    // it.
    for (int shift = 24; shift >= 0; shift -= 8)
        framed += static_cast<char>((size >> shift) & 0xFF);
    framed += packet;
    return framed;
}

LengthDecoder::LengthDecoder(std::size_t maxPacketSize)
    : m_maxPacketSize(maxPacketSize)
{
}

std::vector<Framed> LengthDecoder::feed(std::string_view bytes)
{
    std::vector<Framed> out;
    while (!bytes.empty() && !m_failed) {
        if (!m_body) {
            const std::size_t take = std::min(4 - m_header.size(), bytes.size());
            m_header += bytes.substr(0, take);
            bytes.remove_prefix(take);
            if (m_header.size() < 4)
                break;
            std::uint32_t word = 0;
            for (char byte : m_header)
                word = (word << 8) | static_cast<std::uint8_t>(byte);
            m_header.clear();
            // The word is read as signed, so a prefix with its top bit set, such as FF FF FF FF,
            // comes out as -1. It is refused with BadLength rather than taken as a huge size.
            const auto length = static_cast<std::int32_t>(word);
            if (length < 0 || static_cast<std::size_t>(length) > m_maxPacketSize) {
                out.push_back(FramingError{FramingFault::BadLength,
                                           "length prefix " + std::to_string(length) + " is not 0 to "
                                               + std::to_string(m_maxPacketSize)
                                               + ": the stream cannot be followed further"});
                m_failed = true;
                break;
            }
            m_length = static_cast<std::size_t>(length);
            // A zero length starts no body, so the next four bytes are read as another length and
            // nothing is output for the empty packet.
            m_body = m_length > 0;
            continue;
        }
        const std::size_t take = std::min(m_length - m_packet.size(), bytes.size());
        m_packet += bytes.substr(0, take);
        bytes.remove_prefix(take);
        if (m_packet.size() == m_length) {
            out.push_back(std::move(m_packet));
            m_packet.clear();
            m_body = false;
        }
    }
    return out;
}

} // namespace osc
