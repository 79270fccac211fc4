/*
 * Models reading the unit's replies in two ways. assemble joins the previous receive buffer and a
 * new chunk, then picks one numbered row of the window's table by the buffer's first byte and
 * length; that row gives what is shown and what stays buffered. scan walks every received byte
 * once: it takes whole replies, keeps an unfinished one at the end and collects every other byte
 * as skipped. Both read state dumps through stateDump.
 */
#include "replyoracle.h"

#include <string_view>

namespace replyoracle {

namespace {

Expected emptied(int row) { return {row, Kind::None, {}, {}, false, {}}; }

Expected kept(int row, const std::string &buffer) { return {row, Kind::None, {}, buffer, false, {}}; }

Expected modeReport(const std::string &buffer, bool remote)
{
    return {remote ? 7 : 6, Kind::ModeReport, buffer, {}, remote, {}};
}

Expected stateDump(const std::string &buffer)
{
    // shown is everything from byte 4 on, and remote is byte 10 being '1'. Both callers pass
    // exactly 11 bytes.
    Expected dump{8, Kind::StateDump, buffer.substr(4), {}, buffer[10] == '1', {}};
    for (int fader = 0; fader < 6; ++fader) {
        // Each of bytes 4 to 9 counts up from '0': '5' gives 5 and 'd' gives 52. Anything outside
        // 0..52 leaves that fader empty.
        const int position = static_cast<unsigned char>(buffer[static_cast<std::size_t>(4 + fader)]) - 48;
        if (position >= 0 && position <= 52)
            dump.positions[static_cast<std::size_t>(fader)] = position;
    }
    return dump;
}

} // namespace

Expected assemble(const std::string &previous, const std::string &chunk)
{
    const std::string buffer = previous + chunk;
    const std::size_t length = buffer.size();
    // A chunk of just X is an acknowledgement whatever the buffer held, and the buffer ends empty.
    if (chunk == "X")
        return {1, Kind::Acknowledgement, "X", {}, false, {}};
    // An 's' reply is exactly 3 bytes. More empties the buffer (row 2); fewer keeps it for the
    // next chunk (row 3).
    if (length > 0 && buffer[0] == 's') {
        if (length > 3)
            return emptied(2);
        if (length < 3)
            return kept(3, buffer);
        if (buffer[1] != '=')
            return emptied(4);
        if (buffer[2] == '0')
            return modeReport(buffer, false);
        if (buffer[2] == '1')
            return modeReport(buffer, true);
        return emptied(5);
    }
    if (length > 0 && buffer[0] == 'd') {
        // A state dump is exactly 11 bytes. A 'd' buffer of up to 10 bytes waits, and a longer one
        // is dropped.
        if (length == 11)
            return stateDump(buffer);
        if (length <= 10)
            return kept(9, buffer);
        return emptied(10);
    }
    return emptied(11);
}

// At each place: a whole reply starting there is taken; a reply's start that the received bytes
// end in is kept; otherwise this one byte is skipped and the next place is looked at.
Stream scan(const std::string &received)
{
    Stream stream;
    std::size_t at = 0;
    while (at < received.size()) {
        const std::string_view rest = std::string_view(received).substr(at);
        if (rest[0] == 'X') {
            stream.replies.push_back({0, Kind::Acknowledgement, {}, {}, false, {}});
            at += 1;
        } else if (rest.starts_with("s=0") || rest.starts_with("s=1")) {
            stream.replies.push_back({0, Kind::ModeReport, {}, {}, rest[2] == '1', {}});
            at += 3;
        } else if (rest == "s" || rest == "s=") {
            stream.kept = rest;
            break;
        } else if (rest[0] == 'd' && rest.size() >= 11) {
            Expected dump = stateDump(std::string(rest.substr(0, 11)));
            dump.row = 0;
            dump.shown.clear();
            stream.replies.push_back(dump);
            at += 11;
        } else if (rest[0] == 'd') {
            stream.kept = rest;
            break;
        } else {
            stream.skipped += rest[0];
            at += 1;
        }
    }
    return stream;
}

} // namespace replyoracle
