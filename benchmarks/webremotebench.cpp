// klv640d's web remote, with the service run as in its own figures (a process of its own, its
// default settings, units played by threads of the benchmark).
//
// Change to the web clients: a unit's front panel switches the mode, and the unit reports it
// ("s=0" or "s=1", as a unit sends it unasked); timed from just before the unit's write until
// the last of 10 WebSocket clients of /ws has parsed the mode message. The clients are
// browser-like: each parses every message it gets as JSON and looks at its type, as a page does,
// all on the benchmark's event loop. The figure thus holds klv640d's reading of the report,
// its sending of 10 WebSocket messages, loopback's delivery, and the clients' reading and
// parsing of them one after another on the one processor. So that the clients' work does not
// cut into the service's sending, the benchmark waits off the event loop (poll() on the 10
// sockets, without reading) until every socket has bytes waiting, and only then lets the
// clients read; the indented row gives that moment alone: the service's share, with loopback's.
#include "benchmarks/browserlikeclient.h"
#include "benchmarks/loopbackpeer.h"
#include "benchmarks/percentiles.h"
#include "benchmarks/runevents.h"
#include "benchmarks/serviceprocess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <benchmark/benchmark.h>

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <vector>

namespace {

constexpr int LimitMs = 5000;
constexpr int StartLimitMs = 30000;
constexpr int Clients = 10;

double seconds(std::chrono::steady_clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

QUrl serviceUrl(const ServiceProcess &service, const QString &scheme, const QString &path)
{
    QUrl url;
    url.setScheme(scheme);
    url.setHost(QString::fromStdString(service.address()));
    url.setPort(ServiceProcess::HttpPort);
    url.setPath(path);
    return url;
}

std::vector<pollfd> pollSet(const std::vector<int> &descriptors)
{
    std::vector<pollfd> set;
    for (const int descriptor : descriptors)
        set.push_back({descriptor, POLLIN, 0});
    return set;
}

// Blocks, without reading, until every socket has bytes waiting; false after `limitMs`.
bool waitUntilEachReadable(const std::vector<int> &descriptors, int limitMs)
{
    const QDeadlineTimer deadline(limitMs);
    std::vector<pollfd> waiting = pollSet(descriptors);
    while (!waiting.empty()) {
        const int ready = ::poll(waiting.data(), waiting.size(), static_cast<int>(deadline.remainingTime()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        std::erase_if(waiting, [](const pollfd &socket) { return socket.revents != 0; });
    }
    return true;
}

// Lets the clients read what is waiting (a ping of the service's), so that no socket has bytes
// before the change; false if they keep coming for `limitMs`.
bool readEverythingWaiting(const std::vector<int> &descriptors, int limitMs)
{
    const QDeadlineTimer deadline(limitMs);
    for (;;) {
        std::vector<pollfd> set = pollSet(descriptors);
        if (::poll(set.data(), set.size(), 0) == 0)
            return true;
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents();
    }
}

void webModeToClients(benchmark::State &state)
{
    LoopbackPeer unit("127.0.4.201", LoopbackPeer::Role::Unit);
    ServiceProcess service("127.0.4.101");
    if (!unit.isListening() || !service.start({QString::fromStdString(unit.address())}, StartLimitMs)) {
        state.SkipWithError("klv640d did not connect to the unit");
        return;
    }
    std::vector<std::unique_ptr<BrowserLikeClient>> clients;
    std::vector<int> descriptors;
    for (int i = 0; i < Clients; ++i) {
        clients.push_back(std::make_unique<BrowserLikeClient>());
        if (!clients.back()->open(serviceUrl(service, QStringLiteral("ws"), QStringLiteral("/ws")), LimitMs)) {
            state.SkipWithError("a client of /ws did not get the whole state");
            return;
        }
        descriptors.push_back(clients.back()->descriptor());
    }
    if (std::find(descriptors.begin(), descriptors.end(), -1) != descriptors.end()) {
        state.SkipWithError("a client's socket was not found among this process's descriptors");
        return;
    }
    bool remote = true;
    std::vector<double> parsed;
    std::vector<double> delivered;
    for (auto _ : state) {
        if (!readEverythingWaiting(descriptors, LimitMs)) {
            state.SkipWithError("the clients' sockets did not fall quiet");
            break;
        }
        remote = !remote;
        const QString mode = remote ? QStringLiteral("remote") : QStringLiteral("local");
        for (const auto &client : clients)
            client->forget();
        const std::optional<std::chrono::steady_clock::time_point> start = unit.reportMode(remote);
        if (!start || !waitUntilEachReadable(descriptors, LimitMs)) {
            state.SkipWithError("the mode report did not reach every client");
            break;
        }
        const auto allThere = std::chrono::steady_clock::now();
        std::chrono::steady_clock::time_point last = *start;
        const bool everyOneParsed = runEventsUntil(
            [&] {
                return std::all_of(clients.begin(), clients.end(),
                                   [&](const auto &client) { return client->modeParsed(mode).has_value(); });
            },
            LimitMs);
        if (!everyOneParsed) {
            state.SkipWithError("a client was not told of the mode");
            break;
        }
        for (const auto &client : clients)
            last = std::max(last, *client->modeParsed(mode));
        state.SetIterationTime(seconds(last - *start));
        parsed.push_back(seconds(last - *start));
        delivered.push_back(seconds(allThere - *start));
    }
    std::sort(parsed.begin(), parsed.end());
    std::sort(delivered.begin(), delivered.end());
    if (parsed.empty())
        return;
    state.counters["p50_us"] = percentileOfSorted(parsed, 0.50) * 1e6;
    state.counters["p95_us"] = percentileOfSorted(parsed, 0.95) * 1e6;
    state.counters["delivered_p50_us"] = percentileOfSorted(delivered, 0.50) * 1e6;
    state.counters["delivered_p95_us"] = percentileOfSorted(delivered, 0.95) * 1e6;
}

} // namespace

BENCHMARK(webModeToClients)->UseManualTime()->Unit(benchmark::kMicrosecond);
