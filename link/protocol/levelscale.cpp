#include "link/protocol/levelscale.h"

namespace protocol {

std::string levelText(int position)
{
    if (position == OffPosition)
        return "Off";
    return std::to_string(12 - position);
}

} // namespace protocol
