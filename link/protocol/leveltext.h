#pragma once

#include <optional>
#include <string_view>

namespace protocol {

// Why a text names no level.
enum class LevelTextFault {
    None,
    NotALevel,  // neither a number (with or without "dB") nor "Off"
    NotWhole,   // a number with a fraction other than zeros ("-6.5"): the levels are whole dB
    OffTheScale // a whole number of dB the scale has no position for ("13", "-40")
};

struct LevelTextReading
{
    std::optional<int> position;
    LevelTextFault fault = LevelTextFault::None;
};

// A level as the operator writes it, on the window's scale: a whole number of dB, 12 down to
// -39, as the window writes it ("12", "0", "-6"; no leading zeros) or with the "+" of the
// printed scale ("+12"), optionally with a fraction of zeros ("-6.0") and "dB" in any case,
// spaces between and around ("-6dB", "-6 dB"); or "Off" in any case. The fader position it
// names, or why none.
LevelTextReading readLevelText(std::string_view text);

// The fader position a level text names, or nullopt.
std::optional<int> positionOfLevelText(std::string_view text);

} // namespace protocol
