/*
 * Turns latency samples into p50 and p99 counters by nearest-rank lookup in a sorted vector.
 */
#include "benchmarks/percentiles.h"

#include <algorithm>

double percentileOfSorted(const std::vector<double> &sorted, double fraction)
{
    if (sorted.empty())
        return 0;
    // Index floor(fraction × n), clamped to n − 1: with 10 samples, 0.99 gives index 9 and 0.5
    // gives index 5.
    return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(fraction * static_cast<double>(sorted.size())))];
}

void reportPercentiles(benchmark::State &state, std::vector<double> &seconds, const std::string &prefix)
{
    if (seconds.empty())
        return;
    std::sort(seconds.begin(), seconds.end());
    state.counters[prefix + "p50_us"] = percentileOfSorted(seconds, 0.50) * 1e6;
    state.counters[prefix + "p99_us"] = percentileOfSorted(seconds, 0.99) * 1e6;
}
