#pragma once

#include "link/protocol/mode.h"

#include <string>
#include <string_view>

// The packets the service sends: answers to queries and the changes a subscriber is told of
// share these forms. Each takes the unit's name as the show has it and writes its
// protocol::addressName() into the address.
namespace osc {

// "/klv640/NAME/level/CH" ifs: the position, 1 - position / Off, and the level text the window
// writes ("-6", "Off"). Channel 1 to protocol::Channels, position top to Off.
std::string levelFeedback(std::string_view unitName, int channel, int position);

// "/klv640/NAME/mode" s: "remote" or "local".
std::string modeFeedback(std::string_view unitName, protocol::Mode mode);

// "/klv640/NAME/link" s: "connected" or "not connected".
std::string linkFeedback(std::string_view unitName, bool connected);

// "/klv640/error" s: why a packet was refused.
std::string errorReply(std::string_view reason);

} // namespace osc
