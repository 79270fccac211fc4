#pragma once

#include <optional>
#include <string_view>

namespace protocol {

// The unit's control mode: in Remote its levels are set from the controller, in Local not.
// Where the mode may not be known yet (after start-up, before the unit reports it), it is held
// as std::optional<Mode>, empty meaning "not known yet".
enum class Mode { Local, Remote };

// The mode's name wherever it is written as a word: show files, JSON, OSC, command lines.
std::string_view modeName(Mode mode);

// The mode named by "remote" or "local" (exactly, lower case); empty for anything else.
std::optional<Mode> modeFromName(std::string_view name);

} // namespace protocol
