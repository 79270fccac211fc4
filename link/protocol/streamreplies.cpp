#include "link/protocol/streamreplies.h"

namespace protocol {

namespace {

// Reads one byte where no reply is under way.
void atBoundary(char byte, StreamReplies &found)
{
    switch (byte) {
    case 'X':
        found.replies.emplace_back(Acknowledgement{});
        break;
    case 's':
    case 'd':
        found.kept = byte;
        break;
    default:
        found.skipped += byte;
    }
}

// Reads one byte into the mode report under way; false when it cannot go on it.
bool intoModeReport(char byte, StreamReplies &found)
{
    if (found.kept.size() == 1) {
        if (byte != '=')
            return false;
        found.kept += byte;
        return true;
    }
    if (byte != '0' && byte != '1')
        return false;
    found.replies.emplace_back(ModeReport{byte == '1' ? Mode::Remote : Mode::Local});
    found.kept.clear();
    return true;
}

void intoStateDump(char byte, StreamReplies &found)
{
    found.kept += byte;
    if (found.kept.size() < DumpLength)
        return;
    found.replies.emplace_back(decodeStateDump(found.kept));
    found.kept.clear();
}

} // namespace

StreamReplies streamReplies(std::string kept, std::string_view chunk)
{
    StreamReplies found;
    const auto read = [&found](char byte) {
        if (found.kept.starts_with('d')) {
            intoStateDump(byte, found);
            return;
        }
        if (found.kept.starts_with('s')) {
            if (intoModeReport(byte, found))
                return;
            found.skipped += found.kept;
            found.kept.clear();
        }
        atBoundary(byte, found);
    };
    // The kept start is read again from its first byte: whatever a caller kept, it is judged
    // by the same rules as the chunk.
    for (const char byte : kept)
        read(byte);
    for (const char byte : chunk)
        read(byte);
    return found;
}

} // namespace protocol
