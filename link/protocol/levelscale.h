#pragma once

#include <string>

namespace protocol {

// Fader positions run from 0 (+12 dB) down to Off; the unit is sent the position, the
// operator is shown the level.
inline constexpr int TopPosition = 0;
inline constexpr int OffPosition = 52;

// The level in dB: 12 at the top down to -40, the Off position.
int levelDecibels(int position);

// The level in dB as a plain decimal ("12" .. "-39"), or "Off" at the bottom of the scale.
std::string levelText(int position);

// The level as it is read out to the operator: "12 dB" .. "-39 dB", or "Off".
std::string spokenLevel(int position);

} // namespace protocol
