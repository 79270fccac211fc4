#pragma once

#include "link/protocol/replies.h"

#include <string>

// The window's way of cutting the unit's replies out of the received chunks. An acknowledgement
// counts only when it arrives as a chunk of its own, so chunks must be fed exactly as the socket
// delivered them. Programs beside the window read the byte stream instead (streamreplies.h).
namespace protocol {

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
//  9  starts with "d", 1 to 10 characters                  kept
// 10  starts with "d", more than 11 characters             emptied
// 11  anything else, the empty buffer included             emptied
// So a state dump split by the network, in pieces of any size, is applied once it is whole; one
// joined to anything else (CR LF, another reply) is lost, and so is a partial one an "X" ends.
Assembly assembleReply(std::string buffer, const std::string &chunk);

} // namespace protocol
