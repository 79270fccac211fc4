// Start-up: from the process's start until its window has been shown and painted once on
// the offscreen platform and it has ended, beside a bare Qt program with the same widgets.
// Each run is a process of its own; peak memory is the largest resident set it reached.
#include "benchmarks/timedchildruns.h"

namespace {

void startup(benchmark::State &state) { timeChildRuns(state, KLV_PROGRAM_STARTUP); }

void startupReference(benchmark::State &state) { timeChildRuns(state, KLV_BARE_STARTUP); }

// The bare window in the program's design fonts: how much of the difference the fonts make.
void startupReferenceInDesignFonts(benchmark::State &state)
{
    timeChildRuns(state, KLV_BARE_STARTUP, {"--design-fonts"});
}

} // namespace

BENCHMARK(startup)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(startupReference)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(startupReferenceInDesignFonts)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
