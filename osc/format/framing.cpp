#include "osc/format/framing.h"

#include "osc/format/slip.h"

namespace osc {

Framing framingOf(std::uint8_t firstByte) { return firstByte == slip::End ? Framing::Slip : Framing::Length; }

} // namespace osc
