#include "link/protocol/replyassembly.h"

#include "link/protocol/levelscale.h"

namespace protocol {

namespace {

constexpr std::size_t DumpLength = 11;
constexpr std::size_t DumpShownLength = 7;
// Longest partial dump that is kept for later chunks.
constexpr std::size_t DumpKeptLength = 7;

std::optional<int> positionOf(char character)
{
    const int position = static_cast<unsigned char>(character) - '0';
    if (position < TopPosition || position > OffPosition)
        return std::nullopt;
    return position;
}

StateDump decodeStateDump(const std::string &shown)
{
    StateDump dump{};
    for (std::size_t fader = 0; fader < dump.positions.size(); ++fader)
        dump.positions[fader] = positionOf(shown[fader]);
    dump.mode = shown[6] == '1' ? Mode::Remote : Mode::Local;
    return dump;
}

Assembly modeReport(const std::string &buffer)
{
    if (buffer.size() > 3)
        return {2, {}, {}, {}};
    if (buffer.size() < 3)
        return {3, {}, {}, buffer};
    if (buffer[1] != '=')
        return {4, {}, {}, {}};
    if (buffer[2] == '0')
        return {6, ModeReport{Mode::Local}, buffer, {}};
    if (buffer[2] == '1')
        return {7, ModeReport{Mode::Remote}, buffer, {}};
    return {5, {}, {}, {}};
}

Assembly stateDump(const std::string &buffer)
{
    if (buffer.size() == DumpLength) {
        std::string shown = buffer.substr(DumpLength - DumpShownLength);
        StateDump dump = decodeStateDump(shown);
        return {8, dump, std::move(shown), {}};
    }
    if (buffer.size() <= DumpKeptLength)
        return {9, {}, {}, buffer};
    return {10, {}, {}, {}};
}

} // namespace

Assembly assembleReply(std::string buffer, const std::string &chunk)
{
    buffer += chunk;
    // Decided on the chunk alone: whatever waited in the buffer is thrown away with it.
    if (chunk == "X")
        return {1, Acknowledgement{}, chunk, {}};
    if (buffer.starts_with('s'))
        return modeReport(buffer);
    if (buffer.starts_with('d'))
        return stateDump(buffer);
    return {11, {}, {}, {}};
}

} // namespace protocol
