// The update transfer: from the click on "Send update to device" until the peer has read the
// last of the 213 018 bytes, beside a plain client writing the same bytes in one call.
#include "benchmarks/loopbackpeer.h"
#include "benchmarks/maximalupdate.h"
#include "benchmarks/maximalupdateondisk.h"
#include "benchmarks/posixclient.h"
#include "benchmarks/windowrig.h"

#include <QPushButton>
#include <QSocketNotifier>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

// Times the window's send command end to end: the Drain peer, expecting TransferBytes, signals
// once it has read them all, and the rig runs the window's events until that signal has been
// counted.
void transfer(benchmark::State &state)
{
    MaximalUpdateOnDisk file;
    LoopbackPeer peer("127.0.0.120", LoopbackPeer::Role::Drain, maximalupdate::TransferBytes);
    WindowRig rig;
    if (!file.isWritten() || !peer.isListening() || !rig.importFile(file.path()) || !rig.connectTo(peer)) {
        state.SkipWithError("no imported update or no connection to the peer");
        return;
    }
    int delivered = 0;
    // Watched through a notifier so the wait happens inside runEventsUntil, which keeps processing
    // the window's events while the update is sent.
    QSocketNotifier deliveries(peer.signalDescriptor(), QSocketNotifier::Read);
    QObject::connect(&deliveries, &QSocketNotifier::activated, [&] {
        peer.waitForSignal();
        ++delivered;
    });

    for (auto _ : state) {
        // Counting deliveries rather than setting a flag lets each iteration wait for exactly one
        // more than it started with.
        const int before = delivered;
        const auto start = Clock::now();
        rig.window.Command2->click();
        if (!rig.runEventsUntil([&] { return delivered > before; })) {
            state.SkipWithError("the peer did not receive the whole update");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        // Runs after the time is taken, so whatever settle waits for stays out of the measurement.
        rig.settle();
    }
}

void transferReference(benchmark::State &state)
{
    LoopbackPeer peer("127.0.0.121", LoopbackPeer::Role::Drain, maximalupdate::TransferBytes);
    PosixClient client(peer.address(), LoopbackPeer::Port);
    if (!client.isConnected()) {
        state.SkipWithError("no connection to the peer");
        return;
    }
    // The same byte count as the update, written in a single call per iteration as the reference.
    const std::string bytes(maximalupdate::TransferBytes, 'F');
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!client.writeAll(bytes.data(), bytes.size())) {
            state.SkipWithError("the write failed");
            break;
        }
        // A blocking wait is enough here, because no event loop has to run for the write to
        // complete.
        peer.waitForSignal();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}

} // namespace

BENCHMARK(transfer)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(transferReference)->UseManualTime()->Unit(benchmark::kMicrosecond);
