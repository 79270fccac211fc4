/*
 * Turns a fader position into dB (12 minus the position) and into the texts shown and read out,
 * with "Off" at the bottom.
 */
#include "link/protocol/levelscale.h"

namespace protocol {

int levelDecibels(int position) { return 12 - position; }

std::string levelText(int position)
{
    if (position == OffPosition)
        return "Off";
    return std::to_string(levelDecibels(position));
}

std::string spokenLevel(int position)
{
    if (position == OffPosition)
        return "Off";
    return levelText(position) + " dB";
}

} // namespace protocol
