// The command round trip: a fader move until the peer's "X" has set ReadyToSend again,
// beside a plain ping-pong of 7 bytes and 1 byte. Each trip is timed on its own, for the
// median and the 99th percentile.
#include "benchmarks/loopbackpeer.h"
#include "benchmarks/percentiles.h"
#include "benchmarks/posixclient.h"
#include "benchmarks/windowrig.h"
#include "app/fader.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

void runRoundTrips(benchmark::State &state, const char *address, WindowRig::Window shown)
{
    LoopbackPeer peer(address, LoopbackPeer::Role::Acknowledge);
    WindowRig rig(shown);
    if (!peer.isListening() || !rig.connectTo(peer)) {
        state.SkipWithError("no connection to the peer");
        return;
    }
    Fader *fader = rig.window.Slider1[0];
    const ControllerState &controller = rig.window.state();
    std::vector<double> trips;
    trips.reserve(static_cast<std::size_t>(state.max_iterations));
    int position = 10;
    for (auto _ : state) {
        // Between 10 and 11: "m1=10" or "m1=11" and CR LF, seven bytes.
        position = position == 10 ? 11 : 10;
        const auto start = Clock::now();
        // What a drag or a key press does: a move by the operator.
        fader->setSliderPosition(position);
        if (!rig.runEventsUntil([&] { return controller.readyToSend(); })) {
            state.SkipWithError("no acknowledgement came back");
            break;
        }
        const double trip = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(trip);
        trips.push_back(trip);
        rig.settle();
    }
    if (!rig.prompts.messages.isEmpty())
        state.SkipWithError("the window put up a message");
    reportPercentiles(state, trips);
}

// As the operator has it: each move also repaints the fader, on the same thread.
void roundTrip(benchmark::State &state) { runRoundTrips(state, "127.0.0.122", WindowRig::Window::Shown); }

// The link alone: the same handlers with nothing painted.
void roundTripNotShown(benchmark::State &state) { runRoundTrips(state, "127.0.0.124", WindowRig::Window::NotShown); }

void roundTripReference(benchmark::State &state)
{
    LoopbackPeer peer("127.0.0.123", LoopbackPeer::Role::Acknowledge);
    PosixClient client(peer.address(), LoopbackPeer::Port);
    if (!client.isConnected()) {
        state.SkipWithError("no connection to the peer");
        return;
    }
    std::vector<double> trips;
    trips.reserve(static_cast<std::size_t>(state.max_iterations));
    char command[] = "m1=10\r\n";
    for (auto _ : state) {
        command[4] = command[4] == '0' ? '1' : '0';
        const auto start = Clock::now();
        char reply = 0;
        if (!client.writeAll(command, 7) || !client.readExactly(&reply, 1) || reply != 'X') {
            state.SkipWithError("no acknowledgement came back");
            break;
        }
        const double trip = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(trip);
        trips.push_back(trip);
    }
    reportPercentiles(state, trips);
}

} // namespace

BENCHMARK(roundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(roundTripNotShown)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(roundTripReference)->UseManualTime()->Unit(benchmark::kMicrosecond);
