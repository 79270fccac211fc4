#pragma once

#include "link/protocol/mode.h"
#include "midi/format/midimap.h"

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

// "/klv640/midi/learn/armed" TARGET...: waiting for a control to move for the target, which
// follows as /klv640/midi/learn takes it ("level" UNIT CHANNEL, "recall" SCENE, "go", ...).
std::string learnArmedReply(const midi::MidiControl &target);

// "/klv640/midi/learned" KIND NUMBER MIDICHANNEL TARGET...: the control bound, KIND "cc",
// "note" or "pitchBend" (NUMBER 0), MIDICHANNEL 1 to 16, then its target as above.
std::string learnedReply(const midi::MidiControl &control);

// "/klv640/error" s: why a packet was refused.
std::string errorReply(std::string_view reason);

} // namespace osc
