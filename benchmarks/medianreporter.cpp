#include "benchmarks/medianreporter.h"

#include <iostream>

MedianReporter::MedianReporter()
    : benchmark::ConsoleReporter(OO_Tabular)
{
    // Progress goes to the error stream; the output stream carries the table alone.
    SetOutputStream(&std::cerr);
}

void MedianReporter::ReportRuns(const std::vector<Run> &runs)
{
    ConsoleReporter::ReportRuns(runs);
    for (const Run &run : runs) {
        Medians &medians = m_medians[run.run_name.function_name];
        if (run.error_occurred) {
            medians.error = run.error_message;
            continue;
        }
        // A single repetition has no aggregates: its own figures stand in for the medians.
        const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        if (!median && (run.run_type == Run::RT_Aggregate || run.repetitions > 1))
            continue;
        medians.seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        for (const auto &[name, counter] : run.counters)
            medians.counters[name] = counter.value;
    }
}
