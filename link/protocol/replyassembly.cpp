#include "link/protocol/replyassembly.h"

namespace protocol {

namespace {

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
    if (buffer.size() == DumpLength)
        return {8, decodeStateDump(buffer), buffer.substr(DumpLength - DumpShownLength), {}};
    // A partial dump waits for the rest, however the network cut it.
    if (buffer.size() < DumpLength)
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
