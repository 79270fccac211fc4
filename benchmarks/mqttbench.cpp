// klv640d's MQTT front end, with the service run as in its own figures (a process of its own,
// its default settings, units played by threads of the benchmark) and a broker (mosquitto) of
// the benchmark's own, each started afresh for every repetition.
//
// Mode to a subscriber: a unit reports a change of its front panel's mode unasked ("s=0" or
// "s=1", each time the other), timed from just before the unit's write until a subscriber of the
// benchmark (libmosquitto on a network thread of its own, which takes the time each message is
// handed to it) has BASE/units/UNIT/mode. In the same iterations, the reference: the minimal
// round trip of a message of the same size (a topic as long, the same payload, retained) from a
// publisher of the benchmark (libmosquitto, written from the benchmark's thread) through the same
// broker to the same subscriber.
// Level to the unit: BASE/units/UNIT/level/3/set published by the benchmark's publisher, timed
// until the unit's receive time stamp of the level command (as the OSC figure's unit takes it).
// In the same iterations, the same service's OSC level message until the unit has it, and the
// minimal round trip of a message the size of the command: the reference is their sum, what a
// front end that passes a message from the broker on as OSC passes a datagram could take.
// Ten rooms: ten services of sixteen units each started at once on one broker, timed until a
// subscriber to everything has every config and every state of every one (the links up); then
// mode changes, each in another room, timed until that subscriber has them.
// Each figure also counts its messages held over 10 ms, far beyond anything their path takes, and
// the level figure times the level's state from the unit until the subscriber when the service
// publishes it right after the state of the command before: what waits on the broker's
// acknowledgement of the service's last publication shows there.
#include "benchmarks/brokerprocess.h"
#include "benchmarks/loopbackpeer.h"
#include "benchmarks/mqttpublisher.h"
#include "benchmarks/mqttsubscriber.h"
#include "benchmarks/percentiles.h"
#include "benchmarks/serviceprocess.h"
#include "benchmarks/udpendpoint.h"
#include "osc/format/messageencoder.h"

#include <QStringList>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int LimitMs = 5000;
// Long enough for the services to connect their units on one busy processor.
constexpr int StartLimitMs = 30000;
constexpr int Rooms = 10;
constexpr int UnitsPerRoom = 16;
// Each unit: six levels, the mode and the link, as discovery configs and as states.
constexpr int TopicsPerUnit = 2 * 8;
// Each service's own: its status and the configs of GO, Back and Undo.
constexpr int TopicsPerService = 4;
constexpr int ChangesPerRoomRun = 50;
constexpr int ChangesPerRun = 200;

// A unit given as HOST is named HOST:10001, which stands in topics as HOST_10001.
std::string unitTopicName(const std::string &address) { return address + '_' + std::to_string(LoopbackPeer::Port); }

template <typename Duration>
double seconds(Duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

// A service on the broker with its unit, its OSC client, and the benchmark's subscriber and
// publisher: what the first two figures share.
struct MqttRig
{
    MqttRig(const char *brokerAddress, const char *serviceAddress, const char *unitAddress, const char *clientAddress)
        : broker(brokerAddress)
        , unit(unitAddress, LoopbackPeer::Role::Unit, 1)
        , service(serviceAddress)
        , client(clientAddress)
        , subscriber("bench-subscriber")
        , publisher("bench-publisher")
    {
    }

    // The service's topic for this unit and `rest` ("mode", "level/3"), and one just as long
    // below another base, which nobody but the benchmark subscribes to.
    std::string topic(const std::string &rest) const
    {
        return "klv640/bench/units/" + unitTopicName(unit.address()) + '/' + rest;
    }
    std::string referenceTopic(const std::string &rest) const
    {
        return "klv640/refer/units/" + unitTopicName(unit.address()) + '/' + rest;
    }

    // Empty when everything is up and the subscriber has the unit's mode; else what is not.
    std::string start(const QStringList &switches, const std::vector<std::string> &filters)
    {
        if (!unit.isListening() || !client.isOpen() || !broker.start(StartLimitMs))
            return "the broker did not start";
        if (!subscriber.subscribe(broker.address(), BrokerProcess::Port, filters, LimitMs)
            || !publisher.connect(broker.address(), BrokerProcess::Port, LimitMs))
            return "the benchmark's clients did not connect to the broker";
        const QStringList mqtt{QStringLiteral("--mqtt"), broker.url(), QStringLiteral("--mqtt-base"),
                               QStringLiteral("klv640/bench")};
        if (!service.start({QString::fromStdString(unit.address())}, StartLimitMs, mqtt + switches))
            return "klv640d did not connect to the unit";
        // The unit starts in Remote: its state is on the broker once that is.
        if (!subscriber.waitFor(topic("mode"), "remote", LimitMs))
            return "klv640d did not publish the unit's mode";
        subscriber.forget();
        return {};
    }

    // The service has done with everything before: it answers a query sent now.
    bool serviceIdle()
    {
        static const std::string query = osc::encodeMessage("/klv640/1/mode", {});
        return client.sendTo(service.address(), ServiceProcess::OscPort, query) && client.receive(LimitMs).has_value();
    }

    // The minimal round trip of `payload` on `topic`, until the subscriber has it; none if it
    // never came.
    std::optional<double> roundTrip(const std::string &topic, const std::string &payload, bool retain)
    {
        const auto start = std::chrono::system_clock::now();
        if (!publisher.publish(topic, payload, retain))
            return std::nullopt;
        const std::optional<MqttSubscriber::Message> taken = subscriber.waitFor(topic, payload, LimitMs);
        if (!taken)
            return std::nullopt;
        return seconds(taken->wallArrival - start);
    }

    BrokerProcess broker;
    LoopbackPeer unit;
    ServiceProcess service;
    UdpEndpoint client;
    MqttSubscriber subscriber;
    MqttPublisher publisher;
};

// A message held back far beyond anything the path itself takes.
constexpr double StalledSeconds = 0.010;

void reportSorted(benchmark::State &state, std::vector<double> &samples, const std::string &prefix)
{
    std::sort(samples.begin(), samples.end());
    state.counters[prefix + "p50_us"] = percentileOfSorted(samples, 0.50) * 1e6;
    state.counters[prefix + "p95_us"] = percentileOfSorted(samples, 0.95) * 1e6;
    state.counters[prefix + "stalled"] =
        static_cast<double>(samples.end() - std::upper_bound(samples.begin(), samples.end(), StalledSeconds));
}

void mqttModeToSubscriber(benchmark::State &state)
{
    MqttRig rig("127.0.4.240", "127.0.4.221", "127.0.4.231", "127.0.4.226");
    const std::string modeTopic = rig.topic("mode");
    const std::string referenceTopic = rig.referenceTopic("mode");
    if (const std::string error = rig.start({}, {modeTopic, referenceTopic}); !error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    bool remote = true;
    std::vector<double> delays;
    std::vector<double> references;
    for (auto _ : state) {
        remote = !remote;
        const std::string payload = remote ? "remote" : "local";
        const std::optional<std::chrono::steady_clock::time_point> start = rig.unit.reportMode(remote);
        if (!start) {
            state.SkipWithError("the unit could not report its mode: klv640d's connection is gone");
            break;
        }
        const std::optional<MqttSubscriber::Message> told = rig.subscriber.waitFor(modeTopic, payload, LimitMs);
        if (!told) {
            state.SkipWithError("the subscriber was not told of the mode");
            break;
        }
        const double delay = seconds(told->arrival - *start);
        state.SetIterationTime(delay);
        delays.push_back(delay);
        if (!rig.serviceIdle()) {
            state.SkipWithError("klv640d did not answer a query after the change");
            break;
        }
        const std::optional<double> reference = rig.roundTrip(referenceTopic, payload, true);
        if (!reference) {
            state.SkipWithError("the reference's message did not come round");
            break;
        }
        references.push_back(*reference);
    }
    if (delays.empty() || references.empty())
        return;
    reportSorted(state, delays, "");
    reportSorted(state, references, "reference_");
}

// A level message for channel 3, each time to the other of two positions, so that every command
// (over MQTT or OSC, one after the other) is a change.
class Positions
{
public:
    int next()
    {
        m_first = !m_first;
        return m_first ? 20 : 21;
    }

private:
    bool m_first = false;
};

void mqttLevelToUnit(benchmark::State &state)
{
    MqttRig rig("127.0.4.241", "127.0.4.222", "127.0.4.232", "127.0.4.227");
    const std::string setTopic = rig.topic("level/3/set");
    const std::string levelTopic = rig.topic("level/3");
    const std::string referenceTopic = rig.referenceTopic("level/3/set");
    const std::string error =
        rig.start({QStringLiteral("--mqtt-commands")}, {levelTopic, referenceTopic, rig.topic("mode")});
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    // Once the unit has a command: the service has taken its "X" and published the level; how long
    // after the unit took the command the subscriber had it, none if it did not.
    const auto settled = [&]() -> std::optional<double> {
        const auto taken = rig.unit.lastLineArrival();
        if (!rig.serviceIdle())
            return std::nullopt;
        const std::optional<MqttSubscriber::Message> told = rig.subscriber.waitForTopic(levelTopic, LimitMs);
        if (!told)
            return std::nullopt;
        return seconds(told->wallArrival - taken);
    };
    Positions positions;
    std::vector<double> delays;
    std::vector<double> oscDelays;
    std::vector<double> roundTrips;
    std::vector<double> published;
    for (auto _ : state) {
        const std::string payload = "{\"position\": " + std::to_string(positions.next()) + '}';
        auto start = std::chrono::system_clock::now();
        if (!rig.publisher.publish(setTopic, payload, false) || !rig.unit.waitForSignal(LimitMs)) {
            state.SkipWithError("the level command did not reach the unit");
            break;
        }
        const double delay = seconds(rig.unit.lastLineArrival() - start);
        state.SetIterationTime(delay);
        delays.push_back(delay);
        if (!settled()) {
            state.SkipWithError("klv640d did not publish the level the unit took");
            break;
        }

        const std::string level = osc::encodeMessage("/klv640/1/level/3", {std::int32_t(positions.next())});
        start = std::chrono::system_clock::now();
        if (!rig.client.sendTo(rig.service.address(), ServiceProcess::OscPort, level)
            || !rig.unit.waitForSignal(LimitMs)) {
            state.SkipWithError("the OSC level message did not reach the unit");
            break;
        }
        oscDelays.push_back(seconds(rig.unit.lastLineArrival() - start));
        const std::optional<double> told = settled();
        if (!told) {
            state.SkipWithError("klv640d did not publish the level the unit took");
            break;
        }
        published.push_back(*told);

        const std::optional<double> roundTrip = rig.roundTrip(referenceTopic, payload, false);
        if (!roundTrip) {
            state.SkipWithError("the reference's message did not come round");
            break;
        }
        roundTrips.push_back(*roundTrip);
    }
    if (delays.empty() || oscDelays.empty() || roundTrips.empty() || published.empty())
        return;
    reportSorted(state, delays, "");
    reportSorted(state, oscDelays, "osc_");
    reportSorted(state, roundTrips, "round_trip_");
    reportSorted(state, published, "published_");
    for (const char *percentile : {"p50_us", "p95_us"}) {
        state.counters[std::string("reference_") + percentile] =
            state.counters[std::string("osc_") + percentile] + state.counters[std::string("round_trip_") + percentile];
    }
}

// What the subscriber to everything has seen of the ten rooms: the latest payload of each topic.
class RoomsSeen
{
public:
    void take(const MqttSubscriber::Message &message)
    {
        std::string &payload = m_latest[message.topic];
        m_nonEmpty += (payload.empty() ? 0 : -1) + (message.payload.empty() ? 0 : 1);
        const bool isLink = message.topic.size() > 5 && message.topic.compare(message.topic.size() - 5, 5, "/link") == 0
                            && message.topic.rfind("klv640/", 0) == 0;
        if (isLink)
            m_linksUp += (payload == "up" ? -1 : 0) + (message.payload == "up" ? 1 : 0);
        payload = message.payload;
    }
    // Every config and state of every room, every unit's link up.
    bool complete() const
    {
        return m_nonEmpty == Rooms * (UnitsPerRoom * TopicsPerUnit + TopicsPerService)
               && m_linksUp == Rooms * UnitsPerRoom;
    }

private:
    std::map<std::string, std::string> m_latest;
    int m_nonEmpty = 0;
    int m_linksUp = 0;
};

std::string unitAddress(int room, int unit) { return "127.0.10." + std::to_string(room * UnitsPerRoom + unit + 1); }

std::string roomBase(int room) { return "klv640/room" + std::to_string(room + 1); }

void mqttTenRooms(benchmark::State &state)
{
    std::vector<std::unique_ptr<LoopbackPeer>> units;
    for (int room = 0; room < Rooms; ++room) {
        for (int unit = 0; unit < UnitsPerRoom; ++unit)
            units.push_back(std::make_unique<LoopbackPeer>(unitAddress(room, unit), LoopbackPeer::Role::Unit));
    }
    BrokerProcess broker("127.0.4.242");
    MqttSubscriber subscriber("bench-everything");
    UdpEndpoint client("127.0.4.228");
    if (!std::all_of(units.begin(), units.end(), [](const auto &unit) { return unit->isListening(); })
        || !client.isOpen() || !broker.start(StartLimitMs)
        || !subscriber.subscribe(broker.address(), BrokerProcess::Port, {"klv640/#", "homeassistant/#"}, LimitMs)) {
        state.SkipWithError("the units, the broker or the subscriber could not start");
        return;
    }
    std::vector<std::unique_ptr<ServiceProcess>> services;
    std::vector<double> changes;
    std::vector<bool> remote(units.size(), true);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int room = 0; room < Rooms; ++room) {
            QStringList hosts;
            for (int unit = 0; unit < UnitsPerRoom; ++unit)
                hosts << QString::fromStdString(unitAddress(room, unit));
            services.push_back(std::make_unique<ServiceProcess>("127.0.4." + std::to_string(211 + room)));
            if (!services.back()->begin(hosts, {QStringLiteral("--mqtt"), broker.url(), QStringLiteral("--mqtt-base"),
                                                QString::fromStdString(roomBase(room))})) {
                state.SkipWithError("a klv640d did not start");
                return;
            }
        }
        RoomsSeen seen;
        auto last = start;
        while (!seen.complete()) {
            const std::optional<MqttSubscriber::Message> message = subscriber.next(StartLimitMs);
            if (!message) {
                state.SkipWithError("the subscriber was not told every config and state of the ten rooms");
                return;
            }
            seen.take(*message);
            last = message->arrival;
        }
        state.SetIterationTime(seconds(last - start));

        // A change in one room after another, each once the one before is told.
        for (int change = 0; change < ChangesPerRoomRun; ++change) {
            const int room = change % Rooms;
            const int unit = (change / Rooms * 5 + room) % UnitsPerRoom;
            const std::size_t index = static_cast<std::size_t>(room * UnitsPerRoom + unit);
            remote[index] = !remote[index];
            subscriber.forget();
            const auto changed = units[index]->reportMode(remote[index]);
            const std::string topic = roomBase(room) + "/units/" + unitTopicName(unitAddress(room, unit)) + "/mode";
            const std::optional<MqttSubscriber::Message> told =
                changed ? subscriber.waitFor(topic, remote[index] ? "remote" : "local", LimitMs) : std::nullopt;
            if (!told) {
                state.SkipWithError("the subscriber was not told of a change in one room");
                return;
            }
            changes.push_back(seconds(told->arrival - *changed));
            static const std::string query = osc::encodeMessage("/klv640/1/mode", {});
            if (!client.sendTo(services[static_cast<std::size_t>(room)]->address(), ServiceProcess::OscPort, query)
                || !client.receive(LimitMs)) {
                state.SkipWithError("klv640d did not answer a query after the change");
                return;
            }
        }
        if (!std::all_of(services.begin(), services.end(), [](const auto &service) { return service->isRunning(); })) {
            state.SkipWithError("a klv640d ended");
            return;
        }
        services.clear();
    }
    if (changes.empty())
        return;
    reportSorted(state, changes, "change_");
}

} // namespace

// A fixed count: each level command waits for the service's publication of the level before the
// next, and how long that takes is not the figure's.
BENCHMARK(mqttModeToSubscriber)->UseManualTime()->Iterations(ChangesPerRun)->Repetitions(5)->Unit(benchmark::kMicrosecond);
BENCHMARK(mqttLevelToUnit)->UseManualTime()->Iterations(ChangesPerRun)->Repetitions(5)->Unit(benchmark::kMicrosecond);
BENCHMARK(mqttTenRooms)->UseManualTime()->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);
