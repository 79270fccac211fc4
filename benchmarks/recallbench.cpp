// Scene recalls, each driven through UnitRecall on a UnitSession of its own per unit, opened as
// klv640ctl opens its sessions, all on one event loop, against klv640-sim processes.
//
// A room: a recall without fade that moves all six channels, on 16 units at once that each take
// 20 ms to acknowledge a command, beside the same recall on one such unit.
// A fade's end: a 2 s fade of all six channels end to end on a unit that acknowledges in 5 ms;
// how far the time from its first level command to its last is off the 2 s, beside the unit's
// acknowledgement time measured in the same fade.
// A fade's rate: the same fade on a unit that acknowledges in 20 ms, which cannot take every
// position: the level commands sent a second, beside one per acknowledgement time.
#include "benchmarks/recallunits.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numeric>

namespace {

using namespace std::chrono_literals;
using Clock = RecallUnits::Clock;

constexpr int RoomUnits = 16;
constexpr int RoomRepetitions = 11;
constexpr int RoomRecalls = 4;
constexpr int FadeRepetitions = 5;
constexpr std::chrono::milliseconds Fade = 2s;

// Every channel end to end, and back at the next recall.
const Levels OneWay{0, 52, 0, 52, 0, 52};
const Levels OtherWay{52, 0, 52, 0, 52, 0};
const QString StartLevels = QStringLiteral("52,0,52,0,52,0");

// Each "X" after `ms`; no pause of the unit's own between two writes, so that the time between
// a command and its "X" is the unit's alone.
QStringList unitAcknowledgingIn(int ms)
{
    return {QStringLiteral("--ack-delay"), QString::number(ms), QStringLiteral("--pause"), QStringLiteral("0"),
            QStringLiteral("--levels"),    StartLevels,         QStringLiteral("--quiet")};
}

double seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

void recallRoom(benchmark::State &state, int firstAddress, int unitCount)
{
    RecallUnits units(firstAddress, unitCount);
    if (const std::string error = units.start(unitAcknowledgingIn(20)); !error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    bool oneWay = true;
    for (auto _ : state) {
        const std::string error = units.recall(oneWay ? OneWay : OtherWay, 0ms, 6);
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
        state.SetIterationTime(seconds(units.lastRecallTime()));
        oneWay = !oneWay;
    }
}

void recallRoomNoFade(benchmark::State &state) { recallRoom(state, 130, RoomUnits); }

void recallOneUnitNoFade(benchmark::State &state) { recallRoom(state, 146, 1); }

// One fade of all six channels end to end; false when it could not be run, and the state says why.
bool fadeOnce(benchmark::State &state, RecallUnits &unit, bool oneWay)
{
    const std::string error = unit.recall(oneWay ? OneWay : OtherWay, Fade, 6);
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return false;
    }
    return true;
}

Clock::duration meanAcknowledgement(const RecallUnits::Traffic &traffic)
{
    const auto &times = traffic.acknowledgements;
    return std::accumulate(times.begin(), times.end(), Clock::duration::zero()) / std::max<std::size_t>(times.size(), 1);
}

// Fades all six channels end to end, the other way each time, on a unit that acknowledges in
// `ackMs`; hands each fade's traffic and time, from its first level command to its last, on.
template <typename EachFade>
void fades(benchmark::State &state, int address, int ackMs, EachFade eachFade)
{
    RecallUnits unit(address, 1);
    if (const std::string error = unit.start(unitAcknowledgingIn(ackMs)); !error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    bool oneWay = true;
    for (auto _ : state) {
        if (!fadeOnce(state, unit, oneWay))
            return;
        const RecallUnits::Traffic &traffic = unit.traffic(0);
        const Clock::duration took = traffic.levelsSent.back() - traffic.levelsSent.front();
        state.SetIterationTime(seconds(took));
        eachFade(traffic, took);
        oneWay = !oneWay;
    }
}

void fadeEnd(benchmark::State &state)
{
    double off = 0;
    double fade = 0;
    double acknowledgement = 0;
    fades(state, 147, 5, [&](const RecallUnits::Traffic &traffic, Clock::duration took) {
        fade += seconds(took);
        off += std::abs(seconds(took - Fade));
        acknowledgement += seconds(meanAcknowledgement(traffic));
    });
    const auto average = [](double value) { return benchmark::Counter(value * 1e6, benchmark::Counter::kAvgIterations); };
    state.counters["off_us"] = average(off);
    state.counters["ack_us"] = average(acknowledgement);
    state.counters["fade_us"] = average(fade);
    state.counters["set_us"] = average(seconds(Fade) * static_cast<double>(state.iterations()));
}

void fadeRate(benchmark::State &state)
{
    double rate = 0;
    double bound = 0;
    double commands = 0;
    fades(state, 148, 20, [&](const RecallUnits::Traffic &traffic, Clock::duration took) {
        // Between the first command and the last, one interval per command after the first.
        rate += static_cast<double>(traffic.levelsSent.size() - 1) / seconds(took);
        bound += 1.0 / seconds(meanAcknowledgement(traffic));
        commands += static_cast<double>(traffic.levelsSent.size());
    });
    state.counters["per_s"] = benchmark::Counter(rate, benchmark::Counter::kAvgIterations);
    state.counters["bound_per_s"] = benchmark::Counter(bound, benchmark::Counter::kAvgIterations);
    state.counters["commands"] = benchmark::Counter(commands, benchmark::Counter::kAvgIterations);
}

} // namespace

BENCHMARK(recallRoomNoFade)->UseManualTime()->Iterations(RoomRecalls)->Repetitions(RoomRepetitions)->Unit(benchmark::kMillisecond);
BENCHMARK(recallOneUnitNoFade)->UseManualTime()->Iterations(RoomRecalls)->Repetitions(RoomRepetitions)->Unit(benchmark::kMillisecond);
BENCHMARK(fadeEnd)->UseManualTime()->Iterations(1)->Repetitions(FadeRepetitions)->Unit(benchmark::kMillisecond);
BENCHMARK(fadeRate)->UseManualTime()->Iterations(1)->Repetitions(FadeRepetitions)->Unit(benchmark::kMillisecond);
