/*
 * Reads Mackie Control input into SurfaceInput and builds the messages sent back: motor pitch
 * bends, LED notes and LCD SysEx writes. surfaceInput first decodes the bytes with channelMessage.
 * It then sorts fader moves by channel and buttons by note number. lcdText and lcdBytes both use
 * asciiOf, which turns UTF-8 into one ASCII byte per character.
 */
#include "midi/format/mackie.h"

#include <algorithm>
#include <array>

namespace midi::mackie {

namespace {

constexpr std::uint8_t NoteOn = 0x90;
constexpr std::uint8_t Lit = 0x7F;
constexpr std::array<std::uint8_t, 6> LcdHeader = {0xF0, 0x00, 0x00, 0x66, 0x14, 0x12};
constexpr std::uint8_t SysExEnd = 0xF7;

// The strip (1..8) whose button is `note`, counting from that row's first note; 0 if none.
int stripOf(int note, int first)
{
    // With first 0x18, note 0x1A gives strip 3, and note 0x20 lies past the eighth strip and gives
    // 0.
    return note >= first && note < first + Strips ? note - first + 1 : 0;
}

SurfaceInput button(const ChannelMessage &message)
{
    // A note off already arrives with value 0, so it reads as released. The touch and SELECT rows
    // are checked before the named buttons.
    const bool pressed = message.value > 0;
    if (const int strip = stripOf(message.number, note::FirstTouch))
        return {Input::FaderTouched, strip, 0, pressed};
    if (const int strip = stripOf(message.number, note::FirstSelect))
        return {Input::ModeButton, strip, 0, pressed};
    switch (message.number) {
    case note::BankLeft: return {Input::BankLeft, 0, 0, pressed};
    case note::BankRight: return {Input::BankRight, 0, 0, pressed};
    case note::Play: return {Input::Play, 0, 0, pressed};
    case note::Rewind: return {Input::Rewind, 0, 0, pressed};
    case note::Undo: return {Input::Undo, 0, 0, pressed};
    default: break;
    }
    // Any other note gives the default: Input::Other with strip 0.
    return {};
}

bool printable(unsigned char character) { return character >= 0x20 && character < 0x7F; }
bool continuesCharacter(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// One LCD character for each UTF-8 character, up to `most`.
std::string asciiOf(std::string_view utf8, std::size_t most)
{
    std::string shown;
    // Printable ASCII bytes are kept. A control byte or the lead byte of a multibyte character
    // becomes one '?', and continuation bytes (10xxxxxx) are dropped, so the two bytes of "é" show
    // as a single '?'.
    for (const char byte : utf8) {
        // The length is checked before each byte is added, so the result never exceeds most, and
        // most 0 gives an empty string.
        if (shown.size() == most)
            break;
        const auto character = static_cast<unsigned char>(byte);
        if (printable(character))
            shown += byte;
        else if (!continuesCharacter(character))
            shown += '?';
    }
    return shown;
}

} // namespace

SurfaceInput surfaceInput(std::span<const std::uint8_t> bytes)
{
    const std::optional<ChannelMessage> message = channelMessage(bytes);
    if (!message)
        return {};
    // Only channels 0..7 are faders; a pitch bend on a higher channel is Other.
    if (message->kind == MessageKind::PitchBend && message->channel < Strips)
        return {Input::FaderMoved, message->channel + 1, message->value, false};
    // Buttons are read only on channel 0. Notes on other channels, and every control change, are
    // Other.
    if (message->kind == MessageKind::Note && message->channel == 0)
        return button(*message);
    return {};
}

Bytes motorBytes(int strip, int travel)
{
    return pitchBendBytes(strip - 1, travel);
}

Bytes ledBytes(int note, bool lit)
{
    // The note is masked to 7 bits so it stays a data byte.
    return {NoteOn, static_cast<std::uint8_t>(note & 0x7F), lit ? Lit : std::uint8_t(0)};
}

Bytes lcdBytes(int offset, std::string_view text)
{
    // room is what remains from the offset to the end of the bottom line: offset 56 leaves 56.
    // Offsets outside 0..111 give no message at all.
    const int room = LcdLines * LcdLineWidth - offset;
    if (offset < 0 || room <= 0)
        return {};
    const std::string shown = asciiOf(text, static_cast<std::size_t>(room));
    Bytes bytes(LcdHeader.begin(), LcdHeader.end());
    bytes.push_back(static_cast<std::uint8_t>(offset));
    bytes.insert(bytes.end(), shown.begin(), shown.end());
    bytes.push_back(SysExEnd);
    return bytes;
}

std::string lcdText(std::string_view utf8, int width)
{
    // A negative width counts as 0 and gives an empty string.
    const auto size = static_cast<std::size_t>(std::max(width, 0));
    std::string shown = asciiOf(utf8, size);
    shown.resize(size, ' ');
    return shown;
}

} // namespace midi::mackie
