#include "replyoracle.h"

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
    Expected dump{8, Kind::StateDump, buffer.substr(4), {}, buffer[10] == '1', {}};
    for (int fader = 0; fader < 6; ++fader) {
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
    if (chunk == "X")
        return {1, Kind::Acknowledgement, "X", {}, false, {}};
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
        if (length == 11)
            return stateDump(buffer);
        if (length <= 7)
            return kept(9, buffer);
        return emptied(10);
    }
    return emptied(11);
}

} // namespace replyoracle
