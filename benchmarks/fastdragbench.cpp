// A fast drag: one fader dragged from one end to the other with 120 moves a second for one
// second, against a simulated unit that acknowledges each command 2 ms late. Counted: the level
// commands the unit took, beside the most that one command per round trip allows, a plain
// client's round trips against the same kind of unit in the same second. The unit must end
// where the fader stopped, in every repetition.
#include "benchmarks/posixclient.h"
#include "benchmarks/secondssince.h"
#include "benchmarks/simunitprocess.h"
#include "benchmarks/windowrig.h"
#include "app/fader.h"

#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Moves = 120;
constexpr std::chrono::nanoseconds DragTime = std::chrono::seconds(1);
constexpr int Repetitions = 5;
const QStringList UnitSwitches{QStringLiteral("--ack-delay"), QStringLiteral("2"), QStringLiteral("--pause"),
                               QStringLiteral("0")};

// Where the fader is after move `move` (1 to Moves) of a drag from `from` to `to`.
int positionAfter(int move, int from, int to) { return from + (to - from) * move / Moves; }

// Moves that change the position: the most commands a drag can call for.
int positionChanges() { return Fader::Bottom - Fader::Top; }

// Runs the window's events until `due`, woken by a timer then.
bool runEventsUntilTime(WindowRig &rig, Clock::time_point due)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now());
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    wake.start(static_cast<int>(std::max<long long>(0, left.count())));
    return rig.runEventsUntil([&] { return Clock::now() >= due; });
}

void fastDrag(benchmark::State &state)
{
    SimUnitProcess unit(QStringLiteral("127.0.0.232"));
    WindowRig rig;
    if (!unit.start(UnitSwitches) || !rig.connectTo(unit.address())) {
        state.SkipWithError("no connection to the simulated unit");
        return;
    }
    Fader *fader = rig.window.Slider1[0];
    const ControllerState &controller = rig.window.state();
    int from = Fader::Bottom;
    int to = Fader::Top;
    double commands = 0;
    for (auto _ : state) {
        const int before = unit.levelCommands();
        const auto start = Clock::now();
        for (int move = 1; move <= Moves; ++move) {
            // Each move is due at its own time, whether or not the window kept up.
            if (!runEventsUntilTime(rig, start + DragTime * (move - 1) / Moves)) {
                state.SkipWithError("the window's events did not run");
                return;
            }
            fader->setSliderPosition(positionAfter(move, from, to));
        }
        const bool endsWhereFaderStops = rig.runEventsUntil(
            [&] { return unit.level(1) == fader->position() && controller.readyToSend(); });
        state.SetIterationTime(secondsSince(start));
        if (!endsWhereFaderStops || fader->position() != to) {
            state.SkipWithError("the unit did not end where the fader stopped");
            return;
        }
        commands += unit.levelCommands() - before;
        std::swap(from, to);
        rig.settle();
    }
    if (!rig.prompts.messages.isEmpty())
        state.SkipWithError("the window put up a message");
    state.counters["commands"] = benchmark::Counter(commands, benchmark::Counter::kAvgIterations);
}

// One command per round trip: a plain client's level commands and their "X" against the same
// kind of unit for the drag's second, capped at the moves that change the position.
void fastDragIdeal(benchmark::State &state)
{
    // Quiet: nothing reads its log while the client waits on its socket.
    SimUnitProcess unit(QStringLiteral("127.0.0.233"));
    if (!unit.start(UnitSwitches + QStringList{QStringLiteral("--quiet")})) {
        state.SkipWithError("the simulated unit did not start");
        return;
    }
    PosixClient client(unit.address(), SimUnitProcess::Port);
    if (!client.isConnected()) {
        state.SkipWithError("no connection to the simulated unit");
        return;
    }
    char command[] = "m1=10\r\n";
    double commands = 0;
    for (auto _ : state) {
        int trips = 0;
        const auto start = Clock::now();
        while (Clock::now() - start < DragTime) {
            command[4] = command[4] == '0' ? '1' : '0';
            char reply = 0;
            if (!client.writeAll(command, 7) || !client.readExactly(&reply, 1) || reply != 'X') {
                state.SkipWithError("no acknowledgement came back");
                return;
            }
            ++trips;
        }
        state.SetIterationTime(secondsSince(start));
        commands += std::min(trips, positionChanges());
    }
    state.counters["commands"] = benchmark::Counter(commands, benchmark::Counter::kAvgIterations);
}

} // namespace

BENCHMARK(fastDrag)->UseManualTime()->Iterations(1)->Repetitions(Repetitions)->Unit(benchmark::kMillisecond);
BENCHMARK(fastDragIdeal)->UseManualTime()->Iterations(1)->Repetitions(Repetitions)->Unit(benchmark::kMillisecond);
