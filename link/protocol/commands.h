#pragma once

#include <string>

// Commands the controller sends to the unit; each ends in CR LF.
namespace protocol {

std::string dumpCommand();

} // namespace protocol
