#include "benchmarks/percentiles.h"

#include <algorithm>

void reportPercentiles(benchmark::State &state, std::vector<double> &seconds, const std::string &prefix)
{
    if (seconds.empty())
        return;
    std::sort(seconds.begin(), seconds.end());
    const auto at = [&](double fraction) {
        return seconds[std::min(seconds.size() - 1,
                                static_cast<std::size_t>(fraction * static_cast<double>(seconds.size())))];
    };
    state.counters[prefix + "p50_us"] = at(0.50) * 1e6;
    state.counters[prefix + "p99_us"] = at(0.99) * 1e6;
}
