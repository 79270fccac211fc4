#pragma once

#include <string>

namespace protocol {

// Fader positions run from 0 (+12 dB) to 52 (Off); the unit is sent the position, the
// operator is shown the level.
inline constexpr int TopPosition = 0;
inline constexpr int OffPosition = 52;

// The level in dB as a plain decimal ("12" .. "-39"), or "Off" at the bottom of the scale.
std::string levelText(int position);

} // namespace protocol
