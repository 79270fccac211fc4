// klv640d's fader surface front end (`--mcu`), on a JACK server of the benchmarks' own (dummy
// backend, a period of 128 frames at 48 kHz), the surface a pair of JACK MIDI ports of the
// benchmark (RtMidi's virtual ports), the unit a thread of the benchmark (LoopbackPeer's Unit
// role), klv640d a process of its own with its default settings.
//
// Fader to the unit: a pitch bend of strip 3 handed to the surface's output, timed from just
// before RtMidi takes it until the unit's receive time stamp of the level command; in the same
// iteration, the same level through OSC, timed the same way, as the reference.
// Unit to the motor: an OSC level message, timed from just before the unit writes its "X" for
// the command (from then on the change is confirmed) until the surface is handed the pitch bend
// that moves strip 3's motor there; beside the JACK period, the granularity with which a MIDI
// message crosses JACK.
#include "benchmarks/benchsurface.h"
#include "benchmarks/jackserver.h"
#include "benchmarks/loopbackpeer.h"
#include "benchmarks/percentiles.h"
#include "benchmarks/serviceprocess.h"
#include "benchmarks/udpendpoint.h"
#include "midi/format/faderlaw.h"
#include "midi/format/mackie.h"
#include "osc/format/messageencoder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using WallClock = std::chrono::system_clock;

constexpr int LimitMs = 5000;
// The service looks for the surface's ports every second.
constexpr int AttachLimitMs = 15000;
constexpr int Strip = 3;
// Two positions, each a change from the other; the fader law maps both to travels and back.
constexpr int SurfacePosition = 20;
constexpr int OscPosition = 21;

double seconds(WallClock::duration duration) { return std::chrono::duration<double>(duration).count(); }

std::string oscLevel(int position)
{
    return osc::encodeMessage("/klv640/1/level/" + std::to_string(Strip), {std::int32_t(position)});
}

// The JACK server, the unit, klv640d on the surface and an OSC client, ready once the surface
// shows the unit's level on strip 3's motor.
class SurfaceRig
{
public:
    SurfaceRig(const char *serviceAddress, const char *unitAddress, const char *clientAddress)
        : m_unit(unitAddress, LoopbackPeer::Role::Unit, 1)
        , m_service(serviceAddress)
        , m_client(clientAddress)
    {
    }

    // Empty when ready, else what failed.
    std::string start()
    {
        if (!m_jack.start(LimitMs))
            return "no JACK server of the benchmarks' own (is another named klv640-bench running?)";
        m_surface = std::make_unique<BenchSurface>();
        if (!m_unit.isListening() || !m_client.isOpen())
            return "the unit or the OSC client could not open";
        // The unit starts at position 26 on every channel.
        m_surface->expectMotor(Strip, midi::travelOfPosition(26));
        if (!m_service.start({QString::fromStdString(m_unit.address())}, AttachLimitMs,
                             {QStringLiteral("--mcu"), QString::fromLatin1(BenchSurface::Name), QStringLiteral("--midi-api"),
                              QStringLiteral("jack")}))
            return "klv640d did not connect to the unit";
        if (!m_surface->waitForMotor(AttachLimitMs))
            return "klv640d did not show the unit on the surface";
        return {};
    }

    LoopbackPeer &unit() { return m_unit; }
    BenchSurface &surface() { return *m_surface; }

    bool sendOsc(const std::string &message) { return m_client.sendTo(m_service.address(), ServiceProcess::OscPort, message); }

    // The service has taken the unit's "X" (it answers a query sent after it) and the surface has
    // the motor message that the confirmed level sends, so nothing of this change is left.
    bool settled()
    {
        static const std::string query = osc::encodeMessage("/klv640/1/mode", {});
        return sendOsc(query) && m_client.receive(LimitMs).has_value() && m_surface->waitForMotor(LimitMs).has_value();
    }

private:
    // Declared first: the surface's JACK clients and the service go before their server.
    JackServer m_jack;
    std::unique_ptr<BenchSurface> m_surface;
    LoopbackPeer m_unit;
    ServiceProcess m_service;
    UdpEndpoint m_client;
};

void reportP95(benchmark::State &state, std::vector<double> &delays, const std::string &prefix = {})
{
    reportPercentiles(state, delays, prefix);
    state.counters[prefix + "p95_us"] = percentileOfSorted(delays, 0.95) * 1e6;
}

void surfaceFaderToUnit(benchmark::State &state)
{
    SurfaceRig rig("127.0.6.101", "127.0.6.201", "127.0.6.111");
    if (const std::string failed = rig.start(); !failed.empty()) {
        state.SkipWithError(failed.c_str());
        return;
    }
    const midi::Bytes move = midi::mackie::motorBytes(Strip, midi::travelOfPosition(SurfacePosition));
    const std::string osc = oscLevel(OscPosition);
    std::vector<double> fader;
    std::vector<double> overOsc;
    for (auto _ : state) {
        // The fader without a hand on it: the confirmed level comes back to its motor.
        rig.surface().expectMotor(Strip, midi::travelOfPosition(SurfacePosition));
        auto start = WallClock::now();
        rig.surface().send(move);
        if (!rig.unit().waitForSignal(LimitMs)) {
            state.SkipWithError("the fader's level command did not reach the unit");
            return;
        }
        fader.push_back(seconds(rig.unit().lastLineArrival() - start));
        state.SetIterationTime(fader.back());
        if (!rig.settled()) {
            state.SkipWithError("the fader's change did not settle");
            return;
        }
        rig.surface().expectMotor(Strip, midi::travelOfPosition(OscPosition));
        start = WallClock::now();
        if (!rig.sendOsc(osc) || !rig.unit().waitForSignal(LimitMs)) {
            state.SkipWithError("the OSC level command did not reach the unit");
            return;
        }
        overOsc.push_back(seconds(rig.unit().lastLineArrival() - start));
        if (!rig.settled()) {
            state.SkipWithError("the OSC change did not settle");
            return;
        }
    }
    reportP95(state, fader);
    reportP95(state, overOsc, "osc_");
}

void surfaceMotorFromUnit(benchmark::State &state)
{
    SurfaceRig rig("127.0.6.102", "127.0.6.202", "127.0.6.112");
    if (const std::string failed = rig.start(); !failed.empty()) {
        state.SkipWithError(failed.c_str());
        return;
    }
    const std::string levels[2] = {oscLevel(SurfacePosition), oscLevel(OscPosition)};
    const int travels[2] = {midi::travelOfPosition(SurfacePosition), midi::travelOfPosition(OscPosition)};
    std::vector<double> delays;
    int next = 0;
    for (auto _ : state) {
        rig.surface().expectMotor(Strip, travels[next]);
        if (!rig.sendOsc(levels[next]) || !rig.unit().waitForSignal(LimitMs)) {
            state.SkipWithError("the OSC level command did not reach the unit");
            return;
        }
        const std::optional<WallClock::time_point> shown = rig.surface().waitForMotor(LimitMs);
        if (!shown) {
            state.SkipWithError("the surface's motor did not follow the unit");
            return;
        }
        delays.push_back(seconds(*shown - rig.unit().lastAcknowledgement()));
        state.SetIterationTime(delays.back());
        if (!rig.settled()) {
            state.SkipWithError("the change did not settle");
            return;
        }
        next = 1 - next;
    }
    reportP95(state, delays);
    state.counters["period_us"] = JackServer::periodSeconds() * 1e6;
}

} // namespace

// Each repetition starts a JACK server and klv640d of its own: few repetitions of many moves.
BENCHMARK(surfaceFaderToUnit)->UseManualTime()->Iterations(100)->Repetitions(5)->Unit(benchmark::kMicrosecond);
BENCHMARK(surfaceMotorFromUnit)->UseManualTime()->Iterations(200)->Repetitions(5)->Unit(benchmark::kMicrosecond);
