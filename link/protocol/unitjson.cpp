#include "link/protocol/unitjson.h"

#include "link/protocol/levelscale.h"

#include <nlohmann/json.hpp>

namespace protocol {

namespace {

using nlohmann::json;

json describedLevel(int channel, const std::optional<int> &position)
{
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
        std::optional<int> position = unit.positions[static_cast<std::size_t>(channel - 1)];
        if (!unit.up)
            position.reset();
        if (form == LevelsForm::Positions)
            levels.push_back(position ? json(*position) : json(nullptr));
        else
            levels.push_back(describedLevel(channel, position));
    }
    object["levels"] = std::move(levels);
}

} // namespace protocol
