#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

// How OSC packets are cut out of a TCP byte stream, and what such a stream can yield.
namespace osc {

// The largest packet taken, framed or not: bigger ones are dropped and reported, so a peer
// cannot make a connection hold more than this.
inline constexpr std::size_t MaxPacketSize = 64 * 1024;

// OSC 1.1's SLIP (RFC 1055 bytes), or OSC 1.0's big-endian int32 length before each packet.
enum class Framing { Slip, Length };

// The framing of a connection, told by its first byte. END (0xC0) starts SLIP; so do '/' and
// '#', the first byte of every OSC packet (an address, or "#bundle"), when a SLIP peer sends
// its first packet without an END before it. Anything else is a length prefix: for every
// length taken (1 to MaxPacketSize) its first byte is 0x00, never one of those three.
Framing framingOf(std::uint8_t firstByte);

enum class FramingFault {
    Oversize,  // a packet longer than the limit: dropped
    BadEscape, // SLIP: ESC followed by a byte other than ESC_END or ESC_ESC: packet dropped
    BadLength, // length prefix negative or over the limit: the stream cannot be followed further
};

struct FramingError
{
    FramingFault fault;
    std::string reason; // readable, for the peer and the log
};

// One thing a byte stream yields, in stream order: a whole packet (never empty), or a fault in
// its place.
using Framed = std::variant<std::string, FramingError>;

} // namespace osc
