#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>

// What one benchmark reached: the median over its repetitions of the time per iteration and
// of each counter, or the error that stopped it.
struct Medians
{
    double seconds = 0;
    std::map<std::string, double> counters;
    std::string error;
};

// Google Benchmark's console output, as progress, while it keeps the medians by benchmark.
class MedianReporter : public benchmark::ConsoleReporter
{
public:
    MedianReporter();

    void ReportRuns(const std::vector<Run> &runs) override;

    const std::map<std::string, Medians> &medians() const { return m_medians; }

private:
    std::map<std::string, Medians> m_medians;
};
