#pragma once

#include "midi/format/midimap.h"

#include <string>
#include <string_view>
#include <vector>

// The show file's "midi" section read and checked from its JSON text:
//   {"port": PATTERN, "controls": [{"midiChannel": 1..16, "cc" | "note": 0..127 or
//    "pitchBend": true, "target": "level" | "mode" | "recall" | "go" | "back" | "undo",
//    "unit": NAME (level, mode), "channel": 1..Channels (level), "scene": NAME (recall)}, ...]}
// The first fault is told as the show file's others are, with its place:
//   midi.controls[2].cc: expected a control number from 0 to 127, found 200
// A unit must be one of the show's; a scene may be one stored later, as a cue's may. Fields
// this program does not know are left alone.
namespace midi {

// Bounds on what is read, however the file was made.
inline constexpr std::size_t MostMidiSectionBytes = 1 << 20;
inline constexpr std::size_t MostControls = 512;
inline constexpr std::size_t MostPortPatternBytes = 256;

struct MidiMapRead
{
    std::optional<MidiMap> map; // empty on a fault
    std::string error;
};

MidiMapRead readMidiMap(std::string_view json, const std::vector<std::string> &unitNames);

// The section's JSON text with the control written into its controls, in place of any on the
// same MIDI message (each other control and field left as it is); the control as the section
// writes it. Empty when the text is not a section object.
std::string sectionWithControl(std::string_view json, const MidiControl &control);

} // namespace midi
