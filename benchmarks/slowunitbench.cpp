// An update of a maximal file to a slow unit: a simulated unit that takes 64 KiB a second
// through a small receive buffer, as an embedded unit does. Timed from the click on "Send
// update to device" until the unit has logged every frame; meanwhile, how late a 1 ms timer
// on the window's thread comes and how far the resident set grows. References: the bytes
// divided by the unit's rate; the same timer with the window idle; the resident set of the
// window idle after the import; and, to tell the unit's and the system's share from ours, a
// plain client sending the same frames to the same kind of unit. A few seconds per
// repetition, so five repetitions.
#include "benchmarks/maximalupdate.h"
#include "benchmarks/maximalupdateondisk.h"
#include "benchmarks/percentiles.h"
#include "benchmarks/posixclient.h"
#include "benchmarks/secondssince.h"
#include "benchmarks/residentmemory.h"
#include "benchmarks/simunitprocess.h"
#include "benchmarks/slowunit.h"
#include "benchmarks/timerlateness.h"
#include "benchmarks/windowrig.h"

#include <QPushButton>

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Repetitions = 5;
constexpr double IdleSeconds = 1.0;
// Room for the slowest update a slow machine could make of it, well beyond the goal.
constexpr int UpdateLimitMs = 20000;

// The window with the maximal file imported, connected to its own slow unit.
struct SlowUnitSetting
{
    explicit SlowUnitSetting(const QString &address)
        : unit(address)
    {
        ready = file.isWritten() && unit.start(slowunit::switches()) && rig.importFile(file.path())
                && rig.connectTo(unit.address());
    }

    MaximalUpdateOnDisk file{maximalupdate::LastRecord::EndOfFile};
    SimUnitProcess unit;
    WindowRig rig;
    bool ready = false;
};

void slowUnitUpdate(benchmark::State &state)
{
    SlowUnitSetting setting(QStringLiteral("127.0.0.230"));
    if (!setting.ready) {
        state.SkipWithError("no imported update or no connection to the simulated unit");
        return;
    }
    WindowRig &rig = setting.rig;
    TimerLateness timer;
    std::vector<double> lateness;
    double idleMiB = 0;
    double peakMiB = 0;
    for (auto _ : state) {
        rig.settle();
        idleMiB += residentmemory::nowMiB();
        if (!residentmemory::restartPeak()) {
            state.SkipWithError("the peak resident set cannot be restarted here");
            break;
        }
        const int before = setting.unit.updatesReceived();
        timer.start();
        const auto start = Clock::now();
        rig.window.Command2->click();
        if (!rig.runEventsUntil([&] { return setting.unit.updatesReceived() > before; }, UpdateLimitMs)) {
            state.SkipWithError("the unit did not receive the update");
            break;
        }
        state.SetIterationTime(secondsSince(start));
        timer.stop();
        peakMiB += residentmemory::peakMiB();
        if (!slowunit::arrivedWhole(setting.unit)) {
            state.SkipWithError("the update did not arrive whole");
            break;
        }
        lateness.insert(lateness.end(), timer.lateness().begin(), timer.lateness().end());
    }
    reportPercentiles(state, lateness, "delay_");
    state.counters["idle_MiB"] = benchmark::Counter(idleMiB, benchmark::Counter::kAvgIterations);
    state.counters["peak_MiB"] = benchmark::Counter(peakMiB, benchmark::Counter::kAvgIterations);
}

// The unit's own pace: the bytes of the update divided by its rate.
void slowUnitUpdateIdeal(benchmark::State &state)
{
    for (auto _ : state)
        state.SetIterationTime(static_cast<double>(maximalupdate::TransferBytes) / slowunit::BytesPerSecond);
}

// The same frames from a plain blocking client, to the same kind of unit.
void slowUnitUpdatePlainClient(benchmark::State &state)
{
    const std::string frames = slowunit::maximalFrames();
    SimUnitProcess unit(QStringLiteral("127.0.0.236"));
    if (frames.empty() || !unit.start(slowunit::switches())) {
        state.SkipWithError("no frames or no simulated unit");
        return;
    }
    PosixClient client(unit.address(), SimUnitProcess::Port);
    for (auto _ : state) {
        const int before = unit.updatesReceived();
        const auto start = Clock::now();
        if (!client.writeAll(frames.data(), frames.size()) || !unit.waitForUpdates(before + 1, UpdateLimitMs)) {
            state.SkipWithError("the unit did not receive the update");
            break;
        }
        state.SetIterationTime(secondsSince(start));
        if (!slowunit::arrivedWhole(unit)) {
            state.SkipWithError("the update did not arrive whole");
            break;
        }
    }
}

// The same timer on the same window, connected and imported, with nothing being sent.
void windowTimerIdle(benchmark::State &state)
{
    SlowUnitSetting setting(QStringLiteral("127.0.0.231"));
    if (!setting.ready) {
        state.SkipWithError("no imported update or no connection to the simulated unit");
        return;
    }
    TimerLateness timer;
    std::vector<double> lateness;
    for (auto _ : state) {
        setting.rig.settle();
        timer.start();
        const auto start = Clock::now();
        setting.rig.runEventsUntil([&] { return secondsSince(start) >= IdleSeconds; });
        state.SetIterationTime(secondsSince(start));
        timer.stop();
        lateness.insert(lateness.end(), timer.lateness().begin(), timer.lateness().end());
    }
    reportPercentiles(state, lateness, "delay_");
}

} // namespace

BENCHMARK(slowUnitUpdate)->UseManualTime()->Iterations(1)->Repetitions(Repetitions)->Unit(benchmark::kMillisecond);
BENCHMARK(slowUnitUpdatePlainClient)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(Repetitions)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(slowUnitUpdateIdeal)->UseManualTime()->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);
BENCHMARK(windowTimerIdle)->UseManualTime()->Iterations(1)->Repetitions(Repetitions)->Unit(benchmark::kMillisecond);
