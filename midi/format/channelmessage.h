#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The bytes of one MIDI message, as a port delivers them, read as one of the channel messages a
// fader surface or controller sends. A note off, and a note on with velocity 0, are both a note
// with value 0. Anything else (system messages, short or overlong messages, data bytes where a
// status byte belongs) is not a channel message.
namespace midi {

using Bytes = std::vector<std::uint8_t>;

enum class MessageKind { Note, ControlChange, PitchBend };

struct ChannelMessage
{
    MessageKind kind = MessageKind::Note;
    int channel = 0; // 0..15, as on the wire (people count them 1..16)
    int number = 0;  // the note or control number; 0 for pitch bend
    int value = 0;   // velocity or control value 0..127; pitch bend 0..16383, centre 8192
};

std::optional<ChannelMessage> channelMessage(std::span<const std::uint8_t> bytes);

// A pitch bend's three bytes: status, then the 14-bit value LSB first.
Bytes pitchBendBytes(int channel, int value);

} // namespace midi
