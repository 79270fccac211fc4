// Start-up: from the process's start until its window has been shown and painted once on
// the offscreen platform and it has ended, beside a bare Qt program with the same widgets.
// Each run is a process of its own; peak memory is the largest resident set it reached.
#include "benchmarks/childprocess.h"

#include <benchmark/benchmark.h>

namespace {

void runStartup(benchmark::State &state, const char *program, const std::vector<std::string> &arguments = {})
{
    double peakMiB = 0;
    for (auto _ : state) {
        const ChildRun run = runChild(program, arguments);
        if (!run.ok) {
            state.SkipWithError("the program did not start and end cleanly");
            break;
        }
        state.SetIterationTime(run.seconds);
        peakMiB += static_cast<double>(run.peakKiB) / 1024.0;
    }
    state.counters["peak_MiB"] = benchmark::Counter(peakMiB, benchmark::Counter::kAvgIterations);
}

void startup(benchmark::State &state) { runStartup(state, KLV_PROGRAM_STARTUP); }

void startupReference(benchmark::State &state) { runStartup(state, KLV_BARE_STARTUP); }

// The bare window in the program's design fonts: how much of the difference the fonts make.
void startupReferenceInDesignFonts(benchmark::State &state)
{
    runStartup(state, KLV_BARE_STARTUP, {"--design-fonts"});
}

} // namespace

BENCHMARK(startup)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(startupReference)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(startupReferenceInDesignFonts)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
