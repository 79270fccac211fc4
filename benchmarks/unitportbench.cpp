// klv640d's unit ports: each unit of the room offered to other controllers on a TCP port of its
// own, through the service's one link to the unit. The service runs as in its other figures (a
// process of its own, its default settings) with --unit-ports.
//
// Level command through a unit port: "m3=P" CR LF (each time the other of two positions) from
// a POSIX client to the unit port, timed until the system's receive time stamp of the level
// command at the unit (LoopbackPeer's Unit role, as in the OSC figure); the client waits for
// its "X" before the next. Beside the same client writing the same bytes straight to the same
// kind of unit. The port writes to a controller as the unit does, each write at least 30 ms
// after the one before, so every iteration takes that long: a repetition is 100 iterations.
// Where its time goes: the same with the service idle before each command (the client's "X"
// finds it still at work on the write that sent it), and the same through a minimal relay
// thread passing both sides' bytes (TcpRelay), the least any service in between could add.
// Update through a unit port: the maximal update from a POSIX client to the unit port of a
// service whose unit is a klv640-sim with the slow unit's switches, timed from the first byte
// until the sim logs the whole update; beside slowUnitUpdatePlainClient, the same client
// writing the same bytes straight to such a sim, and beside the unit's own pace.
// OSC to a window on a unit port: the real window connected to the unit port; a UDP OSC level
// message for channel 3 from a POSIX socket, timed until the window's fader for channel 3 takes
// the new position. Each message goes as soon as the one before is shown, so the unasked state
// dump that tells the window waits out the port's quiet time after the dump before it; the
// indented row sends each once the window has been left alone for longer than that.
#include "benchmarks/loopbackpeer.h"
#include "benchmarks/percentiles.h"
#include "benchmarks/posixclient.h"
#include "benchmarks/secondssince.h"
#include "benchmarks/serviceprocess.h"
#include "benchmarks/simunitprocess.h"
#include "benchmarks/slowunit.h"
#include "benchmarks/tcprelay.h"
#include "benchmarks/udpendpoint.h"
#include "benchmarks/windowrig.h"
#include "app/fader.h"
#include "osc/format/messageencoder.h"

#include <QStringList>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using WallClock = std::chrono::system_clock;
using Clock = std::chrono::steady_clock;

constexpr int LimitMs = 5000;
constexpr int StartLimitMs = 30000;
// Room for the slowest update a slow machine could make of it, well beyond the goal.
constexpr int UpdateLimitMs = 20000;
// The window connects to port 10001 of the address it is given, as to a unit.
constexpr int UnitPortBase = LoopbackPeer::Port;
// Many samples to a repetition, for their 95th percentile.
constexpr int LevelIterations = 100;
constexpr int WindowIterations = 50;
constexpr int Repetitions = 5;
// Longer than the port's quiet time before an unasked state dump (30 ms), with room to spare.
constexpr std::chrono::milliseconds QuietWindow{60};

QStringList unitPortSwitches() { return {QStringLiteral("--unit-ports"), QString::number(UnitPortBase)}; }

double seconds(WallClock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// The median, 95th and 99th percentile of the samples, in microseconds.
void reportWithP95(benchmark::State &state, std::vector<double> &delays)
{
    reportPercentiles(state, delays);
    if (!delays.empty())
        state.counters["p95_us"] = percentileOfSorted(delays, 0.95) * 1e6;
}

// Times one level command at a time from the client until it is at the unit, reading its "X"
// before the next.
template <typename Settle>
void timeLevelCommands(benchmark::State &state, PosixClient &client, LoopbackPeer &unit, Settle settle)
{
    std::vector<double> delays;
    delays.reserve(static_cast<std::size_t>(state.max_iterations));
    char command[] = "m3=20\r\n";
    for (auto _ : state) {
        command[4] = command[4] == '0' ? '1' : '0';
        const auto start = WallClock::now();
        if (!client.writeAll(command, 7) || !unit.waitForSignal(LimitMs)) {
            state.SkipWithError("the level command did not reach the unit");
            break;
        }
        const double delay = seconds(unit.lastLineArrival() - start);
        state.SetIterationTime(delay);
        delays.push_back(delay);
        char reply = 0;
        if (!client.readExactly(&reply, 1) || reply != 'X') {
            state.SkipWithError("no acknowledgement came back");
            break;
        }
        if (!settle()) {
            state.SkipWithError("no answer before the next command");
            break;
        }
    }
    reportWithP95(state, delays);
}

// Level commands from a client of the unit port; with `idleBefore`, each once the service has
// answered an OSC query sent after the "X" before it, so that it finds the service idle.
void levelThroughUnitPort(benchmark::State &state, const char *serviceAddress, const char *unitAddress,
                          const char *oscAddress, bool idleBefore)
{
    LoopbackPeer unit(unitAddress, LoopbackPeer::Role::Unit, 1);
    ServiceProcess service(serviceAddress);
    UdpEndpoint osc(oscAddress);
    if (!unit.isListening() || !osc.isOpen()
        || !service.start({QString::fromStdString(unit.address())}, StartLimitMs, unitPortSwitches())) {
        state.SkipWithError("klv640d did not connect to the unit");
        return;
    }
    PosixClient client(service.address(), UnitPortBase);
    if (!client.isConnected()) {
        state.SkipWithError("no connection to the unit port");
        return;
    }
    const std::string query = osc::encodeMessage("/klv640/1/mode", {});
    timeLevelCommands(state, client, unit, [&] {
        return !idleBefore
               || (osc.sendTo(service.address(), ServiceProcess::OscPort, query) && osc.receive(LimitMs).has_value());
    });
}

void unitPortLevelToUnit(benchmark::State &state)
{
    levelThroughUnitPort(state, "127.0.3.101", "127.0.3.201", "127.0.3.111", false);
}

void unitPortLevelToIdleService(benchmark::State &state)
{
    levelThroughUnitPort(state, "127.0.3.106", "127.0.3.206", "127.0.3.116", true);
}

void unitPortLevelToUnitReference(benchmark::State &state)
{
    LoopbackPeer unit("127.0.3.202", LoopbackPeer::Role::Unit, 1);
    PosixClient client(unit.address(), LoopbackPeer::Port);
    if (!client.isConnected()) {
        state.SkipWithError("no connection to the unit");
        return;
    }
    timeLevelCommands(state, client, unit, [] { return true; });
}

// The same through a minimal relay of the controller's and the unit's bytes.
void unitPortLevelToUnitRelay(benchmark::State &state)
{
    LoopbackPeer unit("127.0.3.207", LoopbackPeer::Role::Unit, 1);
    TcpRelay relay("127.0.3.107", UnitPortBase, unit.address(), LoopbackPeer::Port);
    PosixClient client("127.0.3.107", UnitPortBase);
    if (!unit.isListening() || !relay.isListening() || !client.isConnected()) {
        state.SkipWithError("no connection through the relay");
        return;
    }
    timeLevelCommands(state, client, unit, [] { return true; });
}

void unitPortUpdateToSlowUnit(benchmark::State &state)
{
    const std::string frames = slowunit::maximalFrames();
    SimUnitProcess unit(QStringLiteral("127.0.3.203"));
    ServiceProcess service("127.0.3.103");
    if (frames.empty() || !unit.start(slowunit::switches())
        || !service.start({QString::fromStdString(unit.address())}, StartLimitMs, unitPortSwitches())) {
        state.SkipWithError("no frames, no simulated unit or klv640d did not connect to it");
        return;
    }
    PosixClient client(service.address(), UnitPortBase);
    if (!client.isConnected()) {
        state.SkipWithError("no connection to the unit port");
        return;
    }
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

// The window's fader for channel 3, and when it last took a new position.
class WatchedFader
{
public:
    explicit WatchedFader(Fader &fader)
        : m_fader(fader)
    {
        QObject::connect(&fader, &QSlider::valueChanged, &fader, [this] { m_changed = Clock::now(); });
    }

    int position() const { return m_fader.position(); }
    Clock::time_point changed() const { return m_changed; }

private:
    Fader &m_fader;
    Clock::time_point m_changed;
};

// Times one OSC level message at a time for channel 3 until the window's fader shows it; with
// `quiet`, each waits, running the window's events, for longer than the port's quiet time after
// the one before was shown.
void oscToWindow(benchmark::State &state, const char *serviceAddress, const char *unitAddress,
                 const char *clientAddress, bool quiet)
{
    LoopbackPeer unit(unitAddress, LoopbackPeer::Role::Unit);
    ServiceProcess service(serviceAddress);
    UdpEndpoint client(clientAddress);
    if (!unit.isListening() || !client.isOpen()
        || !service.start({QString::fromStdString(unit.address())}, StartLimitMs, unitPortSwitches())) {
        state.SkipWithError("klv640d did not connect to the unit");
        return;
    }
    WindowRig rig;
    if (!rig.connectTo(service.address())) {
        state.SkipWithError("the window did not connect to the unit port");
        return;
    }
    WatchedFader fader(*rig.window.Slider1[2]);
    const auto message = [](int position) { return osc::encodeMessage("/klv640/1/level/3", {std::int32_t(position)}); };
    const auto send = [&](const std::string &packet) {
        return client.sendTo(service.address(), ServiceProcess::OscPort, packet);
    };
    const auto shown = [&](int position) { return rig.runEventsUntil([&] { return fader.position() == position; }); };
    // Once, untimed: a change reaches the window, so that what it and the port exchange when it
    // connects is over.
    if (!send(message(30)) || !shown(30)) {
        state.SkipWithError("the window's fader did not follow a change over OSC");
        return;
    }
    // Each time the other of two positions, so that every message is a change.
    const std::string messages[2] = {message(20), message(21)};
    std::vector<double> delays;
    delays.reserve(static_cast<std::size_t>(state.max_iterations));
    int position = 20;
    for (auto _ : state) {
        position = position == 20 ? 21 : 20;
        if (quiet) {
            QTimer pause;
            pause.setSingleShot(true);
            pause.start(QuietWindow);
            rig.runEventsUntil([&] { return !pause.isActive(); });
        }
        const auto start = Clock::now();
        if (!send(messages[position - 20]) || !shown(position)) {
            state.SkipWithError("the window's fader did not show the change");
            break;
        }
        const double delay = std::chrono::duration<double>(fader.changed() - start).count();
        state.SetIterationTime(delay);
        delays.push_back(delay);
        rig.settle();
    }
    if (!rig.prompts.messages.isEmpty())
        state.SkipWithError("the window put up a message");
    reportWithP95(state, delays);
}

void unitPortOscToWindow(benchmark::State &state)
{
    oscToWindow(state, "127.0.3.104", "127.0.3.204", "127.0.3.114", false);
}

void unitPortOscToQuietWindow(benchmark::State &state)
{
    oscToWindow(state, "127.0.3.105", "127.0.3.205", "127.0.3.115", true);
}

} // namespace

BENCHMARK(unitPortLevelToUnit)
    ->UseManualTime()
    ->Iterations(LevelIterations)
    ->Repetitions(Repetitions)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(unitPortLevelToIdleService)
    ->UseManualTime()
    ->Iterations(LevelIterations)
    ->Repetitions(Repetitions)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(unitPortLevelToUnitReference)
    ->UseManualTime()
    ->Iterations(LevelIterations)
    ->Repetitions(Repetitions)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(unitPortLevelToUnitRelay)
    ->UseManualTime()
    ->Iterations(LevelIterations)
    ->Repetitions(Repetitions)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(unitPortUpdateToSlowUnit)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(Repetitions)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(unitPortOscToWindow)
    ->UseManualTime()
    ->Iterations(WindowIterations)
    ->Repetitions(Repetitions)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(unitPortOscToQuietWindow)
    ->UseManualTime()
    ->Iterations(WindowIterations)
    ->Repetitions(Repetitions)
    ->Unit(benchmark::kMicrosecond);
