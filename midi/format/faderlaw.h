#pragma once

#include "link/protocol/levelscale.h"

#include <array>

// The fader law: where each fader position (TopPosition, +12 dB, down to OffPosition) sits on a
// surface fader's travel. A motorised fader reports 14 bits (0 at the bottom, TravelTop at the
// top), a plain controller 7 bits (0..ControlTop). The law is piecewise linear in dB between the
// breakpoints below, as consoles place them: +12 dB at the top, 0 dB at three quarters of the
// travel, the dB scale stretched where it is used most, and its lowest dB a short way above Off
// at the very bottom. Both directions are monotone: a higher travel is never a lower level.
namespace midi {

inline constexpr int TravelTop = 16383;
inline constexpr int ControlTop = 127;

struct FaderBreakpoint
{
    int position;
    int travel;
};

// From the top down; positions between two breakpoints lie evenly between their travels.
inline constexpr std::array<FaderBreakpoint, 6> FaderBreakpoints = {{
    {protocol::TopPosition, TravelTop}, // +12 dB at the top
    {12, 12288},                        // 0 dB at three quarters
    {22, 8192},                         // -10 dB at half
    {32, 5120},                         // -20 dB
    {protocol::OffPosition - 1, 1024},  // the lowest dB
    {protocol::OffPosition, 0},         // Off at the bottom
}};

// Where the motor puts a position: its travel (0..TravelTop) or 7-bit control value.
int travelOfPosition(int position);
int controlOfPosition(int position);

// The position nearest by the law to a travel (0..TravelTop) or 7-bit control value; values
// beyond either end count as that end.
int positionOfTravel(int travel);
int positionOfControl(int control);

} // namespace midi
