/*
 * Reads three-byte channel messages by the high four bits of their status byte, and writes pitch
 * bends.
 */
#include "midi/format/channelmessage.h"

#include <algorithm>

namespace midi {

namespace {

constexpr std::uint8_t NoteOff = 0x80;
constexpr std::uint8_t NoteOn = 0x90;
constexpr std::uint8_t ControlChange = 0xB0;
constexpr std::uint8_t PitchBend = 0xE0;

bool isData(std::uint8_t byte) { return byte < 0x80; }

} // namespace

std::optional<ChannelMessage> channelMessage(std::span<const std::uint8_t> bytes)
{
    // A first byte below 0x80 passes this check but matches no case below, so it is also refused.
    if (bytes.size() != 3 || !isData(bytes[1]) || !isData(bytes[2]))
        return std::nullopt;
    const std::uint8_t status = bytes[0] & 0xF0;
    const int channel = bytes[0] & 0x0F;
    switch (status) {
    case NoteOff: return ChannelMessage{MessageKind::Note, channel, bytes[1], 0};
    case NoteOn: return ChannelMessage{MessageKind::Note, channel, bytes[1], bytes[2]};
    case ControlChange: return ChannelMessage{MessageKind::ControlChange, channel, bytes[1], bytes[2]};
    // The first data byte holds the low 7 bits: 0x00 followed by 0x40 gives 0x40 << 7 = 8192, the
    // centre.
    case PitchBend: return ChannelMessage{MessageKind::PitchBend, channel, 0, bytes[1] | bytes[2] << 7};
    default: break;
    }
    return std::nullopt;
}

Bytes pitchBendBytes(int channel, int value)
{
    // Values clamp to 0..16383, and the channel is masked to 4 bits, so channel 16 is sent as 0.
    value = std::clamp(value, 0, 0x3FFF);
    return {static_cast<std::uint8_t>(PitchBend | (channel & 0x0F)), static_cast<std::uint8_t>(value & 0x7F),
            static_cast<std::uint8_t>(value >> 7)};
}

} // namespace midi
