/*
 * Converts OSC time tags to and from system-clock times and finds the later of two. The 32-bit NTP
 * seconds are read through unwrappedSeconds(), which places every tag in one window of 2^32
 * seconds that spans the 2036 wrap. Both conversions round to the nearest unit instead of
 * truncating.
 */
#include "osc/format/timetag.h"

#include <tuple>

namespace osc {

namespace {

// Seconds from 1900 to 1970, the system clock's epoch.
constexpr std::int64_t NtpToUnix = 2208988800;
constexpr std::int64_t Era = std::int64_t{1} << 32;

// NTP seconds from 1900 without the 2036 wrap.
std::int64_t unwrappedSeconds(std::uint32_t seconds)
{
    // With the top bit set, the seconds are taken as they are. With it clear, they move one Era
    // on, so a seconds field of 0 reads as 2^32 seconds after 1900.
    return (seconds & 0x80000000u) ? std::int64_t{seconds} : std::int64_t{seconds} + Era;
}

} // namespace

TimeTag later(TimeTag a, TimeTag b)
{
    if (a.isImmediate())
        return b;
    if (b.isImmediate())
        return a;
    // Compares the unwrapped seconds first, then the fraction; on a tie, a is returned.
    return std::tuple(unwrappedSeconds(a.seconds), a.fraction) < std::tuple(unwrappedSeconds(b.seconds), b.fraction)
               ? b
               : a;
}

std::chrono::system_clock::time_point systemTime(TimeTag tag)
{
    using namespace std::chrono;
    // The fraction counts units of 2^-32 s. Multiplying by 10^9 and adding 2^31 before the shift
    // rounds to the nearest nanosecond, so a fraction of 2^31 gives 500000000 ns.
    const auto nanoseconds = (std::uint64_t{tag.fraction} * 1'000'000'000u + (std::uint64_t{1} << 31)) >> 32;
    const auto sinceEpoch = seconds(unwrappedSeconds(tag.seconds) - NtpToUnix) + std::chrono::nanoseconds(nanoseconds);
    return system_clock::time_point(duration_cast<system_clock::duration>(sinceEpoch));
}

TimeTag timeTag(std::chrono::system_clock::time_point time)
{
    using namespace std::chrono;
    const auto sinceEpoch = duration_cast<nanoseconds>(time.time_since_epoch());
    auto whole = floor<seconds>(sinceEpoch);
    const auto rest = static_cast<std::uint64_t>((sinceEpoch - whole).count());
    // Rounds the other way. A rest just under one second can round to 2^32, which does not fit in
    // 32 bits, so it carries into the whole seconds as a fraction of 0.
    std::uint64_t fraction = ((rest << 32) + 500'000'000u) / 1'000'000'000u;
    if (fraction > 0xFFFFFFFFu) {
        fraction = 0;
        whole += seconds(1);
    }
    // Adding NtpToUnix moves from the 1970 epoch to 1900, and % Era folds a time after the wrap
    // back into 32 bits.
    const auto ntpSeconds = static_cast<std::uint32_t>((whole.count() + NtpToUnix) % Era);
    return TimeTag{ntpSeconds, static_cast<std::uint32_t>(fraction)};
}

} // namespace osc
