#pragma once

#include "link/protocol/mode.h"

#include <string>
#include <variant>

// Commands the controller sends to the unit; each ends in CR LF.
namespace protocol {

std::string dumpCommand();
std::string modeCommand(Mode mode);
// faderIndex 0 addresses channel 1; position 0 (top, +12 dB) down to Off.
std::string levelCommand(int faderIndex, int position);

// What a level command sets: a fader (0..5 for channels 1..6) at a position.
struct LevelSetting
{
    int faderIndex = 0;
    int position = 0;
};
// What a level or mode command sets on the unit once the unit takes it.
using Setting = std::variant<LevelSetting, Mode>;
// The command that sets it.
std::string settingCommand(const Setting &setting);

} // namespace protocol
