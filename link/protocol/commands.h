#pragma once

#include "link/protocol/mode.h"

#include <string>

// Commands the controller sends to the unit; each ends in CR LF.
namespace protocol {

std::string dumpCommand();
std::string modeCommand(Mode mode);
// faderIndex 0..5 addresses channels 1..6; position 0 (top, +12 dB) to 52 (Off).
std::string levelCommand(int faderIndex, int position);

} // namespace protocol
