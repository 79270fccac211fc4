#pragma once

#include <optional>

// A fader position (0, +12 dB, down to Off) in the forms OSC carries it: the level text is
// read by protocol::readLevelText.
namespace osc {

// 1.0 at the top of the fader down to 0.0 at Off: 1 - position / Off.
float fractionOfPosition(int position);

// The position nearest the fraction, round((1 - value) x Off); nullopt outside 0.0 to 1.0
// (NaN included).
std::optional<int> positionOfFraction(float value);

} // namespace osc
