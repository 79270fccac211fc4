/*
 * Tells a TCP stream's framing from its first byte alone, before any packet is cut out.
 */
#include "osc/format/framing.h"

#include "osc/format/slip.h"

namespace osc {

static_assert(MaxPacketSize < (std::size_t{1} << 24), "a length prefix taken must begin with a zero byte");

Framing framingOf(std::uint8_t firstByte)
{
    return firstByte == slip::End || firstByte == '/' || firstByte == '#' ? Framing::Slip : Framing::Length;
}

} // namespace osc
