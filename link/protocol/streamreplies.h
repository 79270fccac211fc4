#pragma once

#include "link/protocol/replies.h"

#include <string>
#include <string_view>
#include <vector>

// Cutting the unit's replies out of the byte stream, whatever the chunk boundaries: the policy of
// the programs beside the window (klv640ctl), which are not bound by the window's reply table
// (replyassembly.h). Feeding the same bytes in any pieces finds the same replies.
namespace protocol {

struct StreamReplies
{
    // The replies completed by this chunk, in the order they came; never std::monostate.
    std::vector<Reply> replies;
    // The start of a reply still waiting for its end: nothing, "s", "s=", or "d" and up to nine
    // more characters. Never more than 10 characters.
    std::string kept;
    // Bytes that turned out to begin no reply, in order: CR, LF, any other stray byte, and a
    // started mode report that went wrong (a kept one of an earlier chunk included).
    std::string skipped;
};

// Reads the kept start of a reply and then the chunk, byte by byte, from a reply boundary:
//  "X"                an acknowledgement, complete
//  "s"                starts a mode report
//  "d"                starts a state dump
//  any other byte     begins no reply: skipped
// Within a mode report, "s" "=" then "0" (Local) or "1" (Remote) completes it; any other byte
// ends it as skipped, and that byte is read again at a reply boundary ("sX" is an acknowledgement).
// Within a state dump, any ten bytes after the "d" complete it, decoded as the window decodes one
// (characters 2 to 4 unread, a position off the scale gives none, mode "1" Remote).
// So replies may be split across chunks, joined in one, and followed by CR LF. Replies carry no
// delimiter: a stray "X", "s" or "d" among other bytes is taken for a reply or its start.
StreamReplies streamReplies(std::string kept, std::string_view chunk);

} // namespace protocol
