#pragma once

#include <chrono>
#include <cstdint>

namespace osc {

// An OSC time tag: NTP seconds since 1 January 1900 and a binary fraction of a second, or the
// one value meaning "immediately" (0 seconds, fraction 1).
struct TimeTag
{
    std::uint32_t seconds = 0;
    std::uint32_t fraction = 1;

    bool isImmediate() const { return seconds == 0 && fraction == 1; }
    friend bool operator==(const TimeTag &, const TimeTag &) = default;
};

inline constexpr TimeTag Immediately{0, 1};

// The later of two tags; "immediately" is earlier than any time.
TimeTag later(TimeTag a, TimeTag b);

// The tag as a time of the system clock, and back (to the nearest nanosecond the clock holds).
// NTP seconds wrap in February 2036: a tag whose top bit is clear is read as after that, so
// tags from 1968 to 2104 convert. Not for "immediately".
std::chrono::system_clock::time_point systemTime(TimeTag tag);
TimeTag timeTag(std::chrono::system_clock::time_point time);

} // namespace osc
