#pragma once

#include "midi/format/channelmessage.h"

#include <string>
#include <string_view>

// What a Mackie Control surface sends and what it is sent. Strips count 1..8 from the left.
//
// In: a fader move is a pitch bend on MIDI channel 0..7 (strip 1..8), 14 bits LSB first, 0 at the
// bottom; a fader touch is note 0x68..0x6F; a button is a note (any velocity above 0 pressed, 0
// or a note off released). The buttons read here are Bank Left and Right, Play (the next cue),
// Rewind (the cue before), Undo (0x51, where the common layouts print "Undo") and, for the
// unit's Remote/Local, each strip's SELECT button (0x18..0x1F): it sits just above the fader the
// hand is on and leaves REC, SOLO and MUTE free. Everything else is Other.
//
// Out: a motor's target (a pitch bend as above), a button's LED (note on, velocity 127 lit, 0
// dark) and the LCD: two lines of 56 characters, 7 above each strip, written from an offset
// (0..55 the top line, 56..111 the bottom) in a SysEx F0 00 00 66 14 12 OFFSET TEXT F7. The LCD
// shows ASCII only: any other character is shown as '?'.
namespace midi::mackie {

inline constexpr int Strips = 8;
inline constexpr int LcdLineWidth = 56;
inline constexpr int LcdLines = 2;
inline constexpr int LcdStripWidth = LcdLineWidth / Strips;

namespace note {
inline constexpr int FirstSelect = 0x18; // strip 1's SELECT, the unit's Remote/Local
inline constexpr int BankLeft = 0x2E;
inline constexpr int BankRight = 0x2F;
inline constexpr int Undo = 0x51;
inline constexpr int Rewind = 0x5B;
inline constexpr int Play = 0x5E;
inline constexpr int FirstTouch = 0x68; // strip 1's fader touch
} // namespace note

enum class Input { FaderMoved, FaderTouched, ModeButton, BankLeft, BankRight, Play, Rewind, Undo, Other };

struct SurfaceInput
{
    Input input = Input::Other;
    int strip = 0;        // 1..8 for a fader, its touch and a strip's button; 0 otherwise
    int travel = 0;       // a fader move's 0..16383
    bool pressed = false; // a touch or button: pressed (touched), or released
};

SurfaceInput surfaceInput(std::span<const std::uint8_t> bytes);

Bytes motorBytes(int strip, int travel);
Bytes ledBytes(int note, bool lit);
// The LCD from the offset on; text beyond the display's end is left off.
Bytes lcdBytes(int offset, std::string_view text);

// UTF-8 text as the LCD shows it, exactly `width` characters: each character outside printable
// ASCII becomes '?', and the text is cut or padded with spaces to fit.
std::string lcdText(std::string_view utf8, int width);

} // namespace midi::mackie
