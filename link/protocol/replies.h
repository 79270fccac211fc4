#pragma once

#include "link/protocol/mode.h"
#include "link/protocol/texts.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// The three replies the unit sends. They carry no line end: each is told by its first
// character and its length. How they are cut out of the received bytes is a policy of its
// own: the window's (replyassembly.h) or the byte stream's (streamreplies.h).
namespace protocol {

// "X": the unit took the outstanding level or mode command.
struct Acknowledgement
{
};

// "s=0" (Local) or "s=1" (Remote).
struct ModeReport
{
    Mode mode;
};

// "d", three characters nobody looks at, six position characters (code 48 + position), and
// the mode character ("1" Remote, anything else Local).
struct StateDump
{
    // A position character outside "0".."d" gives no position: that fader keeps its own.
    std::array<std::optional<int>, Channels> positions;
    Mode mode;
};

using Reply = std::variant<std::monostate, Acknowledgement, ModeReport, StateDump>;

constexpr std::size_t DumpLength = 11;
// What the reply display shows of a state dump: its last seven characters.
constexpr std::size_t DumpShownLength = 7;

// The six positions and the mode of a whole state dump (DumpLength characters, "d" first).
StateDump decodeStateDump(std::string_view dump);

// The replies as the unit writes them, for whoever answers in its place.
std::string acknowledgementReply();
std::string modeReportReply(Mode mode);
// A position not known goes out as "-", which gives none: that fader keeps its own.
std::string stateDumpReply(const StateDump &state);

} // namespace protocol
