/*
 * Decodes a state dump from its last seven characters and writes the unit's three replies; a dump
 * is "d000", six position characters and a mode character, eleven in all.
 */
#include "link/protocol/replies.h"

#include "link/protocol/levelscale.h"

namespace protocol {

namespace {

std::optional<int> positionOf(char character)
{
    // The position is the character code minus 48, so '0' is 0 and 'd' (100) is 52, Off; anything
    // outside that gives none.
    const int position = static_cast<unsigned char>(character) - '0';
    if (position < TopPosition || position > OffPosition)
        return std::nullopt;
    return position;
}

} // namespace

StateDump decodeStateDump(std::string_view dump)
{
    // Expects a whole dump: characters 4 to 10 hold positions 0 to 5 and then the mode.
    const std::string_view shown = dump.substr(DumpLength - DumpShownLength, DumpShownLength);
    StateDump decoded{};
    for (std::size_t fader = 0; fader < decoded.positions.size(); ++fader)
        decoded.positions[fader] = positionOf(shown[fader]);
    decoded.mode = shown[6] == '1' ? Mode::Remote : Mode::Local;
    return decoded;
}

std::string acknowledgementReply() { return "X"; }

std::string modeReportReply(Mode mode) { return mode == Mode::Remote ? "s=1" : "s=0"; }

std::string stateDumpReply(const StateDump &state)
{
    // The three characters after "d" are read by no controller; the unit sends "000".
    std::string dump = "d000";
    for (const std::optional<int> &position : state.positions)
        dump += position ? static_cast<char>('0' + *position) : '-';
    dump += state.mode == Mode::Remote ? '1' : '0';
    return dump;
}

} // namespace protocol
