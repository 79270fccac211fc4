/*
 * Cumulative buckets: 0.003 s adds to every bucket from 0.005 up, and to the count and sum.
 */
#include "room/commandtimes.h"

void CommandTimes::add(std::chrono::steady_clock::duration took)
{
    const double seconds = std::chrono::duration<double>(took).count();
    for (std::size_t bound = 0; bound < Bounds.size(); ++bound) {
        if (seconds <= Bounds[bound])
            ++m_counts[bound];
    }
    ++m_count;
    m_sum += seconds;
}
