/*
 * Formats each command to the unit as text ending in CR LF.
 */
#include "link/protocol/commands.h"

namespace protocol {

namespace {
constexpr const char *LineEnd = "\r\n";
}

std::string dumpCommand() { return std::string("dump") + LineEnd; }

std::string modeCommand(Mode mode) { return std::string(mode == Mode::Remote ? "s=1" : "s=0") + LineEnd; }

// Channel numbers are one-based on the wire: fader index 2 at position 15 gives "m3=15" followed
// by CR LF.
std::string levelCommand(int faderIndex, int position)
{
    std::string command = "m";
    command += std::to_string(faderIndex + 1);
    command += '=';
    command += std::to_string(position);
    command += LineEnd;
    return command;
}

std::string settingCommand(const Setting &setting)
{
    if (const auto *level = std::get_if<LevelSetting>(&setting))
        return levelCommand(level->faderIndex, level->position);
    // A Setting that is not a level is a mode.
    return modeCommand(std::get<Mode>(setting));
}

} // namespace protocol
