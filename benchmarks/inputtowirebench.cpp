// Input to wire: from a key press delivered to a fader until the level command's bytes are at
// the peer, beside a raw write() of the same 7 bytes on a connected socket to the same kind of
// peer. "At the peer" is the system's receive time stamp of the bytes, so that neither side is
// charged for when the peer's thread gets to run. Each is timed on its own, for the median.
#include "benchmarks/loopbackpeer.h"
#include "benchmarks/percentiles.h"
#include "benchmarks/posixclient.h"
#include "benchmarks/windowrig.h"
#include "app/fader.h"

#include <QApplication>
#include <QKeyEvent>

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace {

// The system's receive time stamps are on the wall clock.
using WallClock = std::chrono::system_clock;

void inputToWire(benchmark::State &state)
{
    // The peer signals each line as it arrives, then answers it.
    LoopbackPeer peer("127.0.0.234", LoopbackPeer::Role::Acknowledge, 1);
    WindowRig rig;
    if (!peer.isListening() || !rig.connectTo(peer)) {
        state.SkipWithError("no connection to the peer");
        return;
    }
    Fader *fader = rig.window.Slider1[0];
    const ControllerState &controller = rig.window.state();
    // Mid-travel, so that both arrow keys move it.
    fader->setPosition(26);
    std::vector<double> delays;
    delays.reserve(static_cast<std::size_t>(state.max_iterations));
    bool up = true;
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, up ? Qt::Key_Up : Qt::Key_Down, Qt::NoModifier);
        up = !up;
        const auto start = WallClock::now();
        QApplication::sendEvent(fader, &press);
        if (!peer.waitForSignal(WindowRig::TimeLimitMs)) {
            state.SkipWithError("the level command did not reach the peer");
            break;
        }
        const double delay = std::chrono::duration<double>(peer.lastLineArrival() - start).count();
        state.SetIterationTime(delay);
        delays.push_back(delay);
        if (!rig.runEventsUntil([&] { return controller.readyToSend(); })) {
            state.SkipWithError("no acknowledgement came back");
            break;
        }
        rig.settle();
    }
    if (!rig.prompts.messages.isEmpty())
        state.SkipWithError("the window put up a message");
    reportPercentiles(state, delays);
}

void inputToWireReference(benchmark::State &state)
{
    LoopbackPeer peer("127.0.0.235", LoopbackPeer::Role::Acknowledge, 1);
    PosixClient client(peer.address(), LoopbackPeer::Port);
    if (!client.isConnected()) {
        state.SkipWithError("no connection to the peer");
        return;
    }
    std::vector<double> delays;
    delays.reserve(static_cast<std::size_t>(state.max_iterations));
    char command[] = "m1=25\r\n";
    for (auto _ : state) {
        command[4] = command[4] == '5' ? '7' : '5';
        const auto start = WallClock::now();
        if (!client.writeAll(command, 7) || !peer.waitForSignal(WindowRig::TimeLimitMs)) {
            state.SkipWithError("the command did not reach the peer");
            break;
        }
        const double delay = std::chrono::duration<double>(peer.lastLineArrival() - start).count();
        state.SetIterationTime(delay);
        delays.push_back(delay);
        char reply = 0;
        if (!client.readExactly(&reply, 1) || reply != 'X') {
            state.SkipWithError("no acknowledgement came back");
            break;
        }
    }
    reportPercentiles(state, delays);
}

} // namespace

BENCHMARK(inputToWire)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(inputToWireReference)->UseManualTime()->Unit(benchmark::kMicrosecond);
