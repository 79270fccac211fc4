/*
 * Converts between fader positions and the fractions OSC carries: position 0 gives 1.0 and
 * OffPosition gives 0.0.
 */
#include "osc/format/levelvalues.h"

#include "link/protocol/levelscale.h"

#include <cmath>

namespace osc {

using protocol::OffPosition;
using protocol::TopPosition;

float fractionOfPosition(int position)
{
    return static_cast<float>(1.0 - static_cast<double>(position) / OffPosition);
}

std::optional<int> positionOfFraction(float value)
{
    // The range is tested in negated form so that NaN, which fails every comparison, is refused
    // too.
    if (!(value >= 0.0f && value <= 1.0f))
        return std::nullopt;
    return static_cast<int>(std::lround((1.0 - static_cast<double>(value)) * OffPosition));
}

} // namespace osc
