#include "link/protocol/replies.h"

#include "link/protocol/levelscale.h"

namespace protocol {

namespace {

std::optional<int> positionOf(char character)
{
    const int position = static_cast<unsigned char>(character) - '0';
    if (position < TopPosition || position > OffPosition)
        return std::nullopt;
    return position;
}

} // namespace

StateDump decodeStateDump(std::string_view dump)
{
    const std::string_view shown = dump.substr(DumpLength - DumpShownLength, DumpShownLength);
    StateDump decoded{};
    for (std::size_t fader = 0; fader < decoded.positions.size(); ++fader)
        decoded.positions[fader] = positionOf(shown[fader]);
    decoded.mode = shown[6] == '1' ? Mode::Remote : Mode::Local;
    return decoded;
}

} // namespace protocol
