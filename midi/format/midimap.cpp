/*
 * Checks incoming messages against the show file's MIDI map. matchControl finds the first control
 * that answers a message and turns its value into a fader position or a press. learnedControl
 * makes a control from a moved message during a learn. sameMessage compares two controls by the
 * same fields matchControl matches on. targetName and targetNamed read one shared table, and
 * portMatches finds a port by a case-insensitive substring.
 */
#include "midi/format/midimap.h"

#include "midi/format/faderlaw.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace midi {

namespace {

// A control change of this value or more is a press; 63 or less is a release.
constexpr int ButtonPressed = 64;

bool sameLetter(char a, char b)
{
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

// Both targetName and targetNamed read this table, so each stays the inverse of the other. Words
// match exactly and case-sensitively, so "Go" is not found.
const std::array<std::pair<std::string_view, Target>, 6> TargetNames = {{
    {"level", Target::Level},
    {"mode", Target::Mode},
    {"recall", Target::Recall},
    {"go", Target::Go},
    {"back", Target::Back},
    {"undo", Target::Undo},
}};

} // namespace

std::string_view targetName(Target target)
{
    for (const auto &[name, named] : TargetNames) {
        if (named == target)
            return name;
    }
    return {};
}

std::optional<Target> targetNamed(std::string_view name)
{
    for (const auto &[word, named] : TargetNames) {
        if (word == name)
            return named;
    }
    return std::nullopt;
}

bool kindFitsTarget(MessageKind kind, Target target)
{
    // A level never takes a note, and a button never takes a pitch bend.
    if (target == Target::Level)
        return kind != MessageKind::Note;
    return kind != MessageKind::PitchBend;
}

std::optional<MidiControl> learnedControl(std::span<const std::uint8_t> bytes, const MidiControl &target)
{
    const std::optional<ChannelMessage> message = channelMessage(bytes);
    // A note with value 0 is never learned, so only a press binds a note, while a control change
    // of any value, even 0, can be.
    if (!message || !kindFitsTarget(message->kind, target.target)
        || (message->kind == MessageKind::Note && message->value == 0))
        return std::nullopt;
    // Unit, channel, scene and target are kept from the target; only the message fields are
    // replaced, and the wire channel 0..15 becomes 1..16.
    MidiControl learned = target;
    learned.midiChannel = message->channel + 1;
    learned.kind = message->kind;
    // A pitch bend stores number 0, matching how sameMessage and matchControl ignore the number
    // for pitch bends.
    learned.number = message->kind == MessageKind::PitchBend ? 0 : message->number;
    return learned;
}

bool sameMessage(const MidiControl &a, const MidiControl &b)
{
    return a.midiChannel == b.midiChannel && a.kind == b.kind && (a.kind == MessageKind::PitchBend || a.number == b.number);
}

std::optional<ControlInput> matchControl(const MidiMap &map, std::span<const std::uint8_t> bytes)
{
    const std::optional<ChannelMessage> message = channelMessage(bytes);
    if (!message)
        return std::nullopt;
    // The first control on the message wins, so a later control on the same message is never
    // reached.
    const auto control = std::find_if(map.controls.begin(), map.controls.end(), [&](const MidiControl &each) {
        return each.kind == message->kind && each.midiChannel == message->channel + 1
            && (each.kind == MessageKind::PitchBend || each.number == message->number);
    });
    if (control == map.controls.end())
        return std::nullopt;
    ControlInput input;
    input.control = static_cast<std::size_t>(control - map.controls.begin());
    if (control->target == Target::Level) {
        // A control change of 127 scales to TravelTop and so to TopPosition; a pitch bend of 0
        // gives OffPosition.
        input.position = message->kind == MessageKind::PitchBend ? positionOfTravel(message->value)
                                                                  : positionOfControl(message->value);
    } else {
        // A note presses at any velocity above 0, a control change at 64 or more. A button's
        // position is left empty.
        input.pressed = message->kind == MessageKind::Note ? message->value > 0 : message->value >= ButtonPressed;
    }
    return input;
}

bool portMatches(std::string_view pattern, std::string_view portName)
{
    // Iterators rather than ranges: clang's reading of the standard library's ranges falls short.
    // An empty pattern names no port.
    return !pattern.empty()
           && std::search(portName.begin(), portName.end(), pattern.begin(), pattern.end(), sameLetter) != portName.end();
}

} // namespace midi
