#include "midi/format/midimap.h"

#include "midi/format/faderlaw.h"

#include <algorithm>
#include <cctype>

namespace midi {

namespace {

constexpr int ButtonPressed = 64;

bool sameLetter(char a, char b)
{
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

} // namespace

std::optional<ControlInput> matchControl(const MidiMap &map, std::span<const std::uint8_t> bytes)
{
    const std::optional<ChannelMessage> message = channelMessage(bytes);
    if (!message)
        return std::nullopt;
    const auto control = std::find_if(map.controls.begin(), map.controls.end(), [&](const MidiControl &each) {
        return each.kind == message->kind && each.midiChannel == message->channel + 1
            && (each.kind == MessageKind::PitchBend || each.number == message->number);
    });
    if (control == map.controls.end())
        return std::nullopt;
    ControlInput input;
    input.control = static_cast<std::size_t>(control - map.controls.begin());
    if (control->target == Target::Level) {
        input.position = message->kind == MessageKind::PitchBend ? positionOfTravel(message->value)
                                                                  : positionOfControl(message->value);
    } else {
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
