#pragma once

#include "link/protocol/mode.h"
#include "link/protocol/texts.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <optional>

namespace protocol {

// A unit's mode and levels as it confirmed them, as every front end writes them out.
struct UnitJsonState
{
    bool up = true; // false: nothing is the unit's own now, mode and levels are written null
    std::optional<Mode> mode;
    std::array<std::optional<int>, Channels> positions; // none: not reported, or off the scale
};

enum class LevelsForm {
    // [P1, ..., P6]: the web remote's, whose page has the scale from the state message.
    Positions,
    // [{"channel", "name", "position", "level", "db"}, ...]: /api/units' and klv640ctl's, for
    // readers that have no scale: "level" as the window writes it ("-6", "Off"), "db" as it is
    // read out ("-6 dB", "Off").
    Described,
};

// Sets the unit's "mode" ("remote", "local" or null) and "levels" in object.
void writeUnitJson(nlohmann::json &object, const UnitJsonState &unit, LevelsForm form);

} // namespace protocol
