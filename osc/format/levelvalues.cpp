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
    if (!(value >= 0.0f && value <= 1.0f))
        return std::nullopt;
    return static_cast<int>(std::lround((1.0 - static_cast<double>(value)) * OffPosition));
}

std::optional<int> positionOfLevelText(std::string_view text)
{
    if (text.size() == 3 && (text[0] == 'O' || text[0] == 'o') && (text[1] == 'F' || text[1] == 'f')
        && (text[2] == 'F' || text[2] == 'f'))
        return OffPosition;
    const bool plus = text.starts_with('+');
    if (plus)
        text.remove_prefix(1);
    for (int position = TopPosition; position < OffPosition; ++position) {
        if (text == protocol::levelText(position) && (!plus || protocol::levelDecibels(position) > 0))
            return position;
    }
    return std::nullopt;
}

} // namespace osc
