/*
 * Converts between fader positions and fader travel by linear interpolation inside the
 * FaderBreakpoints segment that holds the value. The 7-bit control values are derived by scaling
 * travel, so they follow the same law. A compile-time check makes sure the table has the shape
 * both searches depend on.
 */
#include "midi/format/faderlaw.h"

#include <algorithm>
#include <cmath>

namespace midi {

namespace {

// True only if the table runs from TopPosition at TravelTop to OffPosition at 0, with positions
// rising strictly and travel falling by at least as many steps.
constexpr bool breakpointsRunDown()
{
    if (FaderBreakpoints.front().position != protocol::TopPosition || FaderBreakpoints.front().travel != TravelTop
        || FaderBreakpoints.back().position != protocol::OffPosition || FaderBreakpoints.back().travel != 0)
        return false;
    for (std::size_t i = 1; i < FaderBreakpoints.size(); ++i) {
        const int positions = FaderBreakpoints[i].position - FaderBreakpoints[i - 1].position;
        const int travel = FaderBreakpoints[i - 1].travel - FaderBreakpoints[i].travel;
        // At least one travel step per position, so that every position is reached.
        if (positions <= 0 || travel < positions)
            return false;
    }
    return true;
}
static_assert(breakpointsRunDown(), "the fader law runs from the top of the travel to Off at the bottom");

int rounded(double value) { return static_cast<int>(std::lround(value)); }

} // namespace

int travelOfPosition(int position)
{
    // After clamping, the last breakpoint's position is OffPosition, so the loop finds a segment
    // for every input.
    position = std::clamp(position, protocol::TopPosition, protocol::OffPosition);
    for (std::size_t i = 1; i < FaderBreakpoints.size(); ++i) {
        const FaderBreakpoint &upper = FaderBreakpoints[i - 1];
        const FaderBreakpoint &lower = FaderBreakpoints[i];
        // The segments are walked from the top down. Position 17 lies between {12, 12288} and {22,
        // 8192}: share 0.5, so travel = 12288 - 0.5 * 4096 = 10240.
        if (position <= lower.position) {
            const double share = double(position - upper.position) / (lower.position - upper.position);
            return rounded(upper.travel - share * (upper.travel - lower.travel));
        }
    }
    return 0;
}

int positionOfTravel(int travel)
{
    travel = std::clamp(travel, 0, TravelTop);
    for (std::size_t i = 1; i < FaderBreakpoints.size(); ++i) {
        const FaderBreakpoint &upper = FaderBreakpoints[i - 1];
        const FaderBreakpoint &lower = FaderBreakpoints[i];
        // Travel 6656 lies between 8192 and 5120: share = 1536 / 3072 = 0.5, so position = 22 +
        // 0.5 * 10 = 27.
        if (travel >= lower.travel) {
            const double share = double(upper.travel - travel) / (upper.travel - lower.travel);
            return rounded(upper.position + share * (lower.position - upper.position));
        }
    }
    return protocol::OffPosition;
}

int controlOfPosition(int position)
{
    // Position 12 has travel 12288, and 12288 * 127 / 16383 ≈ 95.26 rounds to control 95.
    return rounded(double(travelOfPosition(position)) * ControlTop / TravelTop);
}

int positionOfControl(int control)
{
    control = std::clamp(control, 0, ControlTop);
    // TravelTop / ControlTop is exactly 129, so control 95 gives travel 12255, and that travel
    // rounds back to position 12.
    return positionOfTravel(rounded(double(control) * TravelTop / ControlTop));
}

} // namespace midi
