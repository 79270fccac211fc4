// The show-control service klv640d, run as a process of its own with its default settings.
//
// OSC to the unit: from a UDP OSC level message handed to the system until the level command is
// at the unit, as the system's receive time stamp of its bytes (SO_TIMESTAMPNS) at a unit played
// by a thread of the benchmark (LoopbackPeer's Unit role: answers "dump" with its state dump,
// each command with "X"), so that neither side is charged for when a thread gets to run; beside
// a minimal UDP-to-TCP relay (UdpTcpRelay) to the same kind of unit.
// A thread stamping the bytes as the system took them is more precise than a klv640-sim's log,
// which its event loop writes after the read, in milliseconds.
// Feedback: from an OSC level message until the last of 8 subscribers has the change (the
// latest receive time stamp of their datagrams), beside the same with one subscriber; and the
// same two through the minimal relay sending the datagram on to its subscribers, for what the
// system's delivery of a datagram costs on loopback, where the sender pays for it.
// Memory: klv640d's resident set once 64 units are connected with their state read, beside the
// same with one unit.
#include "benchmarks/loopbackpeer.h"
#include "benchmarks/percentiles.h"
#include "benchmarks/runevents.h"
#include "benchmarks/serviceprocess.h"
#include "benchmarks/udpendpoint.h"
#include "benchmarks/udptcprelay.h"
#include "osc/format/messageencoder.h"

#include <QStringList>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace {

using WallClock = std::chrono::system_clock;

constexpr int LimitMs = 5000;
// Long enough for 64 units to connect and be read on one busy processor.
constexpr int StartLimitMs = 30000;
constexpr int RelayPort = 9640;

double seconds(WallClock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// A level message for channel 3 of the service's first unit, each time to the other of two
// positions so that every one is a change.
class Levels
{
public:
    const std::string &next()
    {
        m_first = !m_first;
        return m_first ? m_a : m_b;
    }

private:
    std::string m_a = osc::encodeMessage("/klv640/1/level/3", {std::int32_t(20)});
    std::string m_b = osc::encodeMessage("/klv640/1/level/3", {std::int32_t(21)});
    bool m_first = false;
};

// Once the unit has the command, waits until the service has taken the unit's "X" for it: the
// unit answers at once, before the service answers a query sent after that, so the next message
// finds the unit free and is not held back.
bool serviceTookAcknowledgement(UdpEndpoint &client, const std::string &service)
{
    static const std::string query = osc::encodeMessage("/klv640/1/mode", {});
    return client.sendTo(service, ServiceProcess::OscPort, query) && client.receive(LimitMs).has_value();
}

// Times one level message at a time, sent to `to`, until its command is at the unit; `settle`
// makes ready for the next.
template <typename Settle>
void timeToUnit(benchmark::State &state, UdpEndpoint &client, const std::string &to, int port, LoopbackPeer &unit,
                Settle settle)
{
    Levels levels;
    std::vector<double> delays;
    for (auto _ : state) {
        const std::string &message = levels.next();
        const auto start = WallClock::now();
        if (!client.sendTo(to, port, message) || !unit.waitForSignal(LimitMs)) {
            state.SkipWithError("the level command did not reach the unit");
            break;
        }
        const double delay = seconds(unit.lastLineArrival() - start);
        state.SetIterationTime(delay);
        delays.push_back(delay);
        if (!settle()) {
            state.SkipWithError("no answer before the next message");
            break;
        }
    }
    reportPercentiles(state, delays);
}

void oscToUnit(benchmark::State &state)
{
    LoopbackPeer unit("127.0.2.201", LoopbackPeer::Role::Unit, 1);
    ServiceProcess service("127.0.2.101");
    UdpEndpoint client("127.0.2.111");
    if (!unit.isListening() || !client.isOpen() || !service.start({QString::fromStdString(unit.address())}, StartLimitMs)) {
        state.SkipWithError("klv640d did not connect to the unit");
        return;
    }
    timeToUnit(state, client, service.address(), ServiceProcess::OscPort, unit,
               [&] { return serviceTookAcknowledgement(client, service.address()); });
}

void oscToUnitRelay(benchmark::State &state)
{
    LoopbackPeer unit("127.0.2.202", LoopbackPeer::Role::Unit, 1);
    UdpTcpRelay relay("127.0.2.102", RelayPort, unit.address(), LoopbackPeer::Port);
    UdpEndpoint client("127.0.2.112");
    if (!unit.isListening() || !relay.isRunning() || !client.isOpen()) {
        state.SkipWithError("the relay did not connect to the unit");
        return;
    }
    timeToUnit(state, client, "127.0.2.102", RelayPort, unit, [] { return true; });
}

using Subscribers = std::vector<std::unique_ptr<UdpEndpoint>>;

// `count` subscribers, each a UDP socket of its own on 127.0.2.150 on; none when one could not open.
Subscribers openSubscribers(int count)
{
    Subscribers subscribers;
    for (int i = 0; i < count; ++i) {
        subscribers.push_back(std::make_unique<UdpEndpoint>("127.0.2." + std::to_string(150 + i)));
        if (!subscribers.back()->isOpen())
            return {};
    }
    return subscribers;
}

// Times one level change at a time, sent to `to`, until the last subscriber has been told of it;
// `settle` makes ready for the next.
template <typename Settle>
void timeFeedback(benchmark::State &state, UdpEndpoint &client, const std::string &to, int port, LoopbackPeer &unit,
                  const Subscribers &subscribers, Settle settle)
{
    Levels levels;
    std::vector<double> delays;
    for (auto _ : state) {
        for (const auto &subscriber : subscribers)
            subscriber->drain();
        const std::string &message = levels.next();
        const auto start = WallClock::now();
        if (!client.sendTo(to, port, message)) {
            state.SkipWithError("the level message could not be sent");
            break;
        }
        // klv640d tells its subscribers once the unit has acknowledged the command (what it
        // reports is what the unit confirmed), so the unit's round trip is part of this figure;
        // for the relay, which does not wait, the datagrams are already waiting here. Each
        // subscriber's datagram keeps its receive time stamp, whenever it is read.
        if (!unit.waitForSignal(LimitMs)) {
            state.SkipWithError("the level command did not reach the unit");
            break;
        }
        WallClock::time_point last = start;
        for (const auto &subscriber : subscribers) {
            const std::optional<UdpEndpoint::Datagram> told = subscriber->receive(LimitMs);
            if (!told) {
                state.SkipWithError("a subscriber was not told of the change");
                return;
            }
            last = std::max(last, told->arrival);
        }
        const double delay = seconds(last - start);
        state.SetIterationTime(delay);
        delays.push_back(delay);
        if (!settle()) {
            state.SkipWithError("no answer before the next change");
            break;
        }
    }
    reportPercentiles(state, delays);
}

// One level change told to `count` subscribers of klv640d.
void feedback(benchmark::State &state, const char *serviceAddress, const char *unitAddress, const char *clientAddress,
              int count)
{
    LoopbackPeer unit(unitAddress, LoopbackPeer::Role::Unit, 1);
    ServiceProcess service(serviceAddress);
    UdpEndpoint client(clientAddress);
    if (!unit.isListening() || !client.isOpen() || !service.start({QString::fromStdString(unit.address())}, StartLimitMs)) {
        state.SkipWithError("klv640d did not connect to the unit");
        return;
    }
    const Subscribers subscribers = openSubscribers(count);
    const std::string subscribe = osc::encodeMessage("/klv640/subscribe", {600.0f});
    if (subscribers.empty() || !std::all_of(subscribers.begin(), subscribers.end(), [&](const auto &subscriber) {
            return subscriber->sendTo(service.address(), ServiceProcess::OscPort, subscribe);
        })) {
        state.SkipWithError("a subscriber could not subscribe");
        return;
    }
    // Every subscription is in once a change reaches every subscriber.
    const std::string change = osc::encodeMessage("/klv640/1/level/3", {std::int32_t(30)});
    if (!client.sendTo(service.address(), ServiceProcess::OscPort, change)
        || !std::all_of(subscribers.begin(), subscribers.end(), [](const auto &subscriber) { return subscriber->receive(LimitMs).has_value(); })
        || !unit.waitForSignal(LimitMs) || !serviceTookAcknowledgement(client, service.address())) {
        state.SkipWithError("the subscribers were not told of a change");
        return;
    }
    timeFeedback(state, client, service.address(), ServiceProcess::OscPort, unit, subscribers,
                 [&] { return serviceTookAcknowledgement(client, service.address()); });
}

void feedbackToEight(benchmark::State &state) { feedback(state, "127.0.2.103", "127.0.2.203", "127.0.2.113", 8); }

void feedbackToOne(benchmark::State &state) { feedback(state, "127.0.2.104", "127.0.2.204", "127.0.2.114", 1); }

// The same through the minimal relay, which sends each subscriber the datagram it took: what
// the system's sending of a datagram on loopback costs, apart from the service's own work.
void feedbackRelay(benchmark::State &state, const char *relayAddress, const char *unitAddress, const char *clientAddress,
                   int count)
{
    LoopbackPeer unit(unitAddress, LoopbackPeer::Role::Unit, 1);
    UdpEndpoint client(clientAddress);
    const Subscribers subscribers = openSubscribers(count);
    std::vector<UdpTcpRelay::Subscriber> where;
    for (const auto &subscriber : subscribers)
        where.push_back({"127.0.2." + std::to_string(150 + static_cast<int>(where.size())), subscriber->port()});
    UdpTcpRelay relay(relayAddress, RelayPort, unit.address(), LoopbackPeer::Port, where);
    if (!unit.isListening() || !client.isOpen() || subscribers.empty() || !relay.isRunning()) {
        state.SkipWithError("the relay did not connect to the unit");
        return;
    }
    timeFeedback(state, client, relayAddress, RelayPort, unit, subscribers, [] { return true; });
}

void feedbackRelayToEight(benchmark::State &state) { feedbackRelay(state, "127.0.2.107", "127.0.2.207", "127.0.2.117", 8); }

void feedbackRelayToOne(benchmark::State &state) { feedbackRelay(state, "127.0.2.108", "127.0.2.208", "127.0.2.118", 1); }

// klv640d's resident set with 64 units (127.0.2.1 to .64), beside one (127.0.2.205), each
// started afresh and measured once every unit is connected and read.
void serviceMemory(benchmark::State &state)
{
    std::vector<std::unique_ptr<LoopbackPeer>> units;
    QStringList many;
    for (int i = 1; i <= 64; ++i) {
        units.push_back(std::make_unique<LoopbackPeer>("127.0.2." + std::to_string(i), LoopbackPeer::Role::Unit));
        many << QString::fromStdString(units.back()->address());
    }
    LoopbackPeer single("127.0.2.205", LoopbackPeer::Role::Unit);
    if (!single.isListening()
        || !std::all_of(units.begin(), units.end(), [](const auto &unit) { return unit->isListening(); })) {
        state.SkipWithError("the units could not listen");
        return;
    }
    double manyMiB = 0;
    double oneMiB = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        ServiceProcess withMany("127.0.2.105");
        if (!withMany.start(many, StartLimitMs)) {
            state.SkipWithError("klv640d did not connect to 64 units");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        manyMiB += withMany.residentMiB();
        ServiceProcess withOne("127.0.2.106");
        if (!withOne.start({QString::fromStdString(single.address())}, StartLimitMs)) {
            state.SkipWithError("klv640d did not connect to one unit");
            return;
        }
        oneMiB += withOne.residentMiB();
    }
    const auto average = [](double value) { return benchmark::Counter(value, benchmark::Counter::kAvgIterations); };
    state.counters["units64_MiB"] = average(manyMiB);
    state.counters["unit1_MiB"] = average(oneMiB);
    state.counters["per_unit_KiB"] = average((manyMiB - oneMiB) * 1024 / 63);
}

} // namespace

BENCHMARK(oscToUnit)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(oscToUnitRelay)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(feedbackToEight)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(feedbackToOne)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(feedbackRelayToEight)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(feedbackRelayToOne)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(serviceMemory)->UseManualTime()->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);
