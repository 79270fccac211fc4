#pragma once

#include "midi/format/channelmessage.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The show file's plain MIDI controllers: which port to open and what each control does. A
// control is one MIDI message on one channel: a control change (cc), a note or the pitch bend.
// A level follows a cc (7 bits) or a pitch bend (14 bits) through the fader law; every other
// target is a button: pressed by a note on, or by a cc of 64 or more.
namespace midi {

enum class Target { Level, Mode, Recall, Go, Back, Undo };

struct MidiControl
{
    int midiChannel = 1; // 1..16, as people count them
    MessageKind kind = MessageKind::ControlChange;
    int number = 0; // the cc or note; 0 for the pitch bend
    Target target = Target::Go;
    std::string unit;  // level and mode: the unit's show name
    int channel = 0;   // level: the unit's channel, 1..Channels
    std::string scene; // recall: the scene's name
};

struct MidiMap
{
    std::string port; // a part of the port's name
    std::vector<MidiControl> controls;
};

// What a message did to the control it matched.
struct ControlInput
{
    std::size_t control = 0;     // its index in controls
    std::optional<int> position; // a level's fader position
    bool pressed = false;        // a button: pressed, or released
};

// A target's word in the show file ("level", "mode", "recall", "go", "back", "undo"), and back.
std::string_view targetName(Target target);
std::optional<Target> targetNamed(std::string_view name);

// Whether a message of this kind can work the target: a level follows a cc or the pitch bend,
// a button a cc or a note.
bool kindFitsTarget(MessageKind kind, Target target);

// The control a moved message makes for the target (its unit, channel, scene as `target` has
// them): none for a message that cannot work it, or a note released.
std::optional<MidiControl> learnedControl(std::span<const std::uint8_t> bytes, const MidiControl &target);

// Whether two controls answer the same MIDI message.
bool sameMessage(const MidiControl &a, const MidiControl &b);

// The control the message is for, if any.
std::optional<ControlInput> matchControl(const MidiMap &map, std::span<const std::uint8_t> bytes);

// A port whose name holds the pattern, letters in either case ("x-touch" finds
// "X-Touch MIDI 1").
bool portMatches(std::string_view pattern, std::string_view portName);

} // namespace midi
