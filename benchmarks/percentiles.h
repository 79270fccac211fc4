#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

// The sample at `fraction` (0.5 the median) of samples sorted in ascending order; 0 for none.
double percentileOfSorted(const std::vector<double> &sorted, double fraction);

// The median and 99th percentile of the samples, in seconds, as the benchmark's counters
// "<prefix>p50_us" and "<prefix>p99_us" in microseconds. Sorts the samples.
void reportPercentiles(benchmark::State &state, std::vector<double> &seconds, const std::string &prefix = {});
