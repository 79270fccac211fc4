/*
 * Writes a unit's mode and its six levels into a JSON object, either as bare positions or as one
 * described object per channel. A unit that is down, or a value never reported, comes out as null.
 */
#include "link/protocol/unitjson.h"

#include "link/protocol/levelscale.h"

#include <nlohmann/json.hpp>

namespace protocol {

namespace {

using nlohmann::json;

json describedLevel(int channel, const std::optional<int> &position)
{
    // Every key is present even when the position is unknown, so readers find nulls rather than
    // missing fields; channel 6 at position 18 gives "Output", 18, "-6" and "-6 dB".
    json level = {{"channel", channel},
                  {"name", channelName(channel)},
                  {"position", nullptr},
                  {"level", nullptr},
                  {"db", nullptr}};
    if (position) {
        level["position"] = *position;
        level["level"] = levelText(*position);
        level["db"] = spokenLevel(*position);
    }
    return level;
}

} // namespace

void writeUnitJson(json &object, const UnitJsonState &unit, LevelsForm form)
{
    object["mode"] = unit.up && unit.mode ? json(modeName(*unit.mode)) : json(nullptr);
    json levels = json::array();
    for (int channel = 1; channel <= Channels; ++channel) {
        // A unit that is down has no levels to report, whatever it last said.
        const std::optional<int> &known = unit.positions[static_cast<std::size_t>(channel - 1)];
        const bool shown = unit.up && known.has_value();
        if (form == LevelsForm::Positions)
            levels.push_back(shown ? json(*known) : json(nullptr));
        else
            levels.push_back(describedLevel(channel, shown ? known : std::nullopt));
    }
    object["levels"] = std::move(levels);
}

} // namespace protocol
