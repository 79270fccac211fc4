/*
 * Runs the program once per benchmark iteration through runChild, reporting each run's own time as
 * the iteration's and summing its peak memory into a counter averaged over the iterations.
 */
#include "benchmarks/timedchildruns.h"

#include "benchmarks/childprocess.h"

void timeChildRuns(benchmark::State &state, const std::string &program, const std::vector<std::string> &arguments,
                   const RunCheck &checkRun)
{
    double peakMiB = 0;
    for (auto _ : state) {
        const ChildRun run = runChild(program, arguments);
        if (!run.ok) {
            state.SkipWithError("the program did not start and end cleanly");
            break;
        }
        state.SetIterationTime(run.seconds);
        if (const char *fault = checkRun ? checkRun() : nullptr) {
            state.SkipWithError(fault);
            break;
        }
        // Summed in MiB; kAvgIterations divides the sum by the iteration count, so peaks of 40 and
        // 44 MiB report 42.
        peakMiB += static_cast<double>(run.peakKiB) / 1024.0;
    }
    state.counters["peak_MiB"] = benchmark::Counter(peakMiB, benchmark::Counter::kAvgIterations);
}
