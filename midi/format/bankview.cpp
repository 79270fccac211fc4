/*
 * Builds a unit's view for a Mackie surface. bankLcdLines lays out the two LCD lines strip by
 * strip. bankViewMessages turns those lines into two LCD writes, then one motor message per strip,
 * then one SELECT LED message per strip. Whether the unit is up decides between showing levels and
 * showing "down". Being in Remote lights the LEDs of the unit's channel strips and no others.
 */
#include "midi/format/bankview.h"

#include "link/protocol/levelscale.h"
#include "midi/format/faderlaw.h"
#include "midi/format/mackie.h"

namespace midi::mackie {

namespace {

// With fewer channels than strips, at least one strip's width is left on each line for the unit's
// name.
static_assert(protocol::Channels < Strips, "a unit's channels and its name fit on one surface bank");

// The name starts after the channel cells, each LcdStripWidth (56 / 8 = 7) characters wide.
constexpr int NameColumn = protocol::Channels * LcdStripWidth;

std::string levelCell(const UnitView &unit, int channel)
{
    // A unit that is not up shows DownText in every cell, whatever positions it reported last.
    if (!unit.up)
        return lcdText(DownText, LcdStripWidth);
    // positions is indexed from 0 while channels count from 1; an empty optional (no report yet)
    // gives a cell of spaces.
    const std::optional<int> position = unit.positions[static_cast<std::size_t>(channel - 1)];
    return lcdText(position ? protocol::spokenLevel(*position) : std::string(), LcdStripWidth);
}

} // namespace

std::array<std::string, 2> bankLcdLines(const UnitView &unit)
{
    std::array<std::string, 2> lines;
    for (int channel = 1; channel <= protocol::Channels; ++channel) {
        lines[0] += lcdText(protocol::channelName(channel), LcdStripWidth);
        lines[1] += levelCell(unit, channel);
    }
    // The name fills the rest of the top line, and the bottom line is padded to the same width, so
    // both lines are exactly LcdLineWidth characters.
    lines[0] += lcdText(unit.name, LcdLineWidth - NameColumn);
    lines[1] += lcdText({}, LcdLineWidth - NameColumn);
    return lines;
}

std::vector<Bytes> bankViewMessages(const UnitView &unit)
{
    const std::array<std::string, 2> lines = bankLcdLines(unit);
    std::vector<Bytes> messages = {lcdBytes(0, lines[0]), lcdBytes(LcdLineWidth, lines[1])};
    const bool remote = unit.up && unit.mode == protocol::Mode::Remote;
    for (int strip = 1; strip <= Strips; ++strip) {
        const bool channel = strip <= protocol::Channels;
        const std::optional<int> position =
            channel && unit.up ? unit.positions[static_cast<std::size_t>(strip - 1)] : std::nullopt;
        // Strips past the unit's channels, a unit that is not up, and an unreported level all send
        // travel 0, the bottom.
        messages.push_back(motorBytes(strip, position ? travelOfPosition(*position) : 0));
    }
    for (int strip = 1; strip <= Strips; ++strip)
        messages.push_back(ledBytes(note::FirstSelect + strip - 1, remote && strip <= protocol::Channels));
    return messages;
}

} // namespace midi::mackie
