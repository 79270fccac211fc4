#pragma once

#include <optional>
#include <string_view>

// A fader position (0, +12 dB, to 52, Off) in the three forms OSC carries it.
namespace osc {

// 1.0 at the top of the fader down to 0.0 at Off: 1 - position / 52.
float fractionOfPosition(int position);

// The position nearest the fraction, round((1 - value) x 52); nullopt outside 0.0 to 1.0
// (NaN included).
std::optional<int> positionOfFraction(float value);

// The position a level text names: one the window writes ("12" .. "-39", protocol::levelText),
// a positive one also with its "+" as the printed scale has it ("+12"), or "Off" in any case.
// nullopt for anything else.
std::optional<int> positionOfLevelText(std::string_view text);

} // namespace osc
