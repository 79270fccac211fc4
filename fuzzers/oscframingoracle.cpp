/*
 * Decodes a whole byte stream in one pass under each of two framings and lists, in order, the
 * packets and faults it yields. SLIP cuts the stream at every END byte and unescapes each piece
 * through slipPiece. The length framing reads big-endian 32-bit prefixes from the start. Neither
 * keeps state between calls.
 */
#include "oscframingoracle.h"

#include <cstdint>

namespace oscframingoracle {

namespace {

constexpr char End = '\xC0';
constexpr char Esc = '\xDB';

// One piece between ENDs; `ended` when an END closes it.
void slipPiece(std::string_view piece, bool ended, std::size_t limit, std::vector<Item> &items)
{
    std::string packet;
    for (std::size_t i = 0; i < piece.size(); ++i) {
        char byte = piece[i];
        if (byte == Esc) {
            if (i + 1 == piece.size()) {
                // ESC as the piece's last byte: a fault once END follows, unknown yet otherwise.
                if (ended)
                    items.push_back({'E', {}});
                return;
            }
            const char next = piece[++i];
            // ESC then 0xDC stands for END, and ESC then 0xDD for ESC. Any other byte after ESC is
            // a fault, and the rest of the piece is dropped.
            if (next != '\xDC' && next != '\xDD') {
                items.push_back({'E', {}});
                return;
            }
            byte = next == '\xDC' ? End : Esc;
        }
        // The check comes before the append, so a packet of exactly limit bytes passes and the
        // byte after it yields 'O'. With limit 0, any nonempty piece is 'O'.
        if (packet.size() == limit) {
            items.push_back({'O', {}});
            return;
        }
        packet += byte;
    }
    // An empty piece, from two ENDs in a row or an END at the start, yields nothing.
    if (ended && !packet.empty())
        items.push_back({0, packet});
}

} // namespace

std::vector<Item> slip(std::string_view stream, std::size_t limit)
{
    std::vector<Item> items;
    std::size_t start = 0;
    // Each END closes the piece before it. The stream a END b gives packet a and leaves b unended.
    for (std::size_t end = stream.find(End); end != std::string_view::npos; end = stream.find(End, start)) {
        slipPiece(stream.substr(start, end - start), true, limit, items);
        start = end + 1;
    }
    slipPiece(stream.substr(start), false, limit, items);
    return items;
}

std::vector<Item> length(std::string_view stream, std::size_t limit)
{
    std::vector<Item> items;
    std::size_t at = 0;
    while (stream.size() - at >= 4) {
        // The prefix is big-endian: bytes 00 00 01 00 read as 256.
        const auto word = static_cast<std::uint32_t>(static_cast<std::uint8_t>(stream[at]) << 24
                                                     | static_cast<std::uint8_t>(stream[at + 1]) << 16
                                                     | static_cast<std::uint8_t>(stream[at + 2]) << 8
                                                     | static_cast<std::uint8_t>(stream[at + 3]));
        if (word > 0x7FFFFFFFu || word > limit) {
            items.push_back({'L', {}});
            break;
        }
        // A packet not yet all there stops the reading without an item. A zero length is stepped
        // over with no packet.
        if (stream.size() - at - 4 < word)
            break;
        if (word > 0)
            items.push_back({0, std::string(stream.substr(at + 4, word))});
        at += 4 + word;
    }
    return items;
}

} // namespace oscframingoracle
