#pragma once

#include "link/protocol/mode.h"
#include "link/protocol/texts.h"
#include "midi/format/channelmessage.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

// One unit on a Mackie Control surface: strips 1..6 are its channels, 7 and 8 stay empty.
// The LCD's top line names each channel above its strip and gives the unit's name in the room
// strips 7 and 8 would use; the bottom line gives each channel's level ("-12 dB", "Off"), blank
// where the unit has not reported it, and "down" under every channel while the unit is not up.
// The motors follow the reported positions; a fader with nothing to show (strips 7 and 8, a
// unit down, a level not reported) rests at the bottom. The SELECT LEDs of the unit's strips
// are lit while it is in Remote.
namespace midi::mackie {

struct UnitView
{
    std::string name; // UTF-8, as the show names the unit
    bool up = false;
    std::optional<protocol::Mode> mode;
    std::array<std::optional<int>, protocol::Channels> positions;
};

inline constexpr std::string_view DownText = "down";

// The LCD's two lines, each LcdLineWidth characters.
std::array<std::string, 2> bankLcdLines(const UnitView &unit);

// Every message that puts the view on the surface: both LCD lines, the eight motors and the
// eight SELECT LEDs.
std::vector<Bytes> bankViewMessages(const UnitView &unit);

} // namespace midi::mackie
