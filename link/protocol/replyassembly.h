#pragma once

#include "link/protocol/mode.h"

#include <array>
#include <optional>
#include <string>
#include <variant>

// Cutting the unit's replies out of the received stream. Replies carry no line end: they are
// told apart by their first character and their length, and an acknowledgement only by
// arriving as a chunk of its own, so chunks must be fed exactly as the socket delivered them.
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
    std::array<std::optional<int>, 6> positions;
    Mode mode;
};

using Reply = std::variant<std::monostate, Acknowledgement, ModeReport, StateDump>;

struct Assembly
{
    // Which row of the table below applied.
    int row = 0;
    // What to apply; nothing when the row recognises no reply.
    Reply reply;
    // What the reply display shows for the reply: "X", the mode report, or the last seven
    // characters of a state dump.
    std::string shown;
    // The receive buffer afterwards.
    std::string buffer;
};

// Appends the chunk to the buffer and applies the first row that holds:
//  1  the chunk itself is exactly "X"                      acknowledgement, buffer emptied
//  2  buffer starts with "s", more than 3 characters       emptied
//  3  buffer starts with "s", fewer than 3 characters      kept
//  4  "s" + 2 characters, the second not "="               emptied
//  5  "s=" + a character other than "0" or "1"             emptied
//  6  "s=0"                                                Local report, emptied
//  7  "s=1"                                                Remote report, emptied
//  8  starts with "d", exactly 11 characters               state dump, emptied
//  9  starts with "d", 1 to 7 characters                   kept
// 10  starts with "d", 8 to 10 or more than 11 characters  emptied
// 11  anything else, the empty buffer included             emptied
// A dump is therefore assembled only if no partial state ever held more than 7 characters.
Assembly assembleReply(std::string buffer, const std::string &chunk);

} // namespace protocol
