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
// Page load: the page of a service with 64 units, in headless Chromium driven over DevTools,
// loaded afresh (cache off) each iteration in the same tab, after one load not timed; the
// figure is the page's own mark "klv-state-drawn" (placed once the first whole state is drawn
// into the document), in ms from the start of the navigation. Indented rows give the end of
// DOMContentLoaded (the page's script has run and opens the socket: the rest is the socket,
// the state and building its strips), and the frame after the mark laid out and painted (what
// a person sees; marked by a script the benchmark adds to each new document). From the same
// loads: the document and everything it loaded as the page's resource entries list them
// (decoded, uncompressed bodies; the WebSocket's messages are not among them), and the
// requests to any other host or port, from those entries and from the browser's own record of
// the page's requests (which also holds any the page's policy blocked). Chromium shares the one
// processor with klv640d and the benchmark, as it would not on a person's own device.
#include "benchmarks/benchshow.h"
#include "benchmarks/browserlikeclient.h"
#include "benchmarks/browserpage.h"
#include "benchmarks/chromiumprocess.h"
#include "benchmarks/devtoolsconnection.h"
#include "benchmarks/loopbackpeer.h"
#include "benchmarks/percentiles.h"
#include "benchmarks/runevents.h"
#include "benchmarks/serviceprocess.h"
#include "benchmarks/sockettools.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <vector>

namespace {

constexpr int LimitMs = 5000;
// Long enough for 64 units to connect and be read, or Chromium to start, on one busy processor.
constexpr int StartLimitMs = 30000;
// Five times the goal: a page that has not drawn by then never will.
constexpr int DrawLimitMs = 5000;
constexpr int Clients = 10;
constexpr int PageUnits = 64;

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

// Google Benchmark keeps a copy of the message.
void skip(benchmark::State &state, const QString &why) { state.SkipWithError(why.toStdString().c_str()); }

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
    std::vector<pollfd> waiting = pollSet(descriptors);
    return pollUntilEachReady(waiting, limitMs);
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
        if (!start) {
            state.SkipWithError("the unit could not report its mode: klv640d's connection is gone");
            break;
        }
        if (!waitUntilEachReadable(descriptors, LimitMs)) {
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

void webPageLoad(benchmark::State &state)
{
    std::vector<std::unique_ptr<LoopbackPeer>> units;
    QStringList hosts;
    for (int i = 1; i <= PageUnits; ++i) {
        units.push_back(std::make_unique<LoopbackPeer>("127.0.4." + std::to_string(i), LoopbackPeer::Role::Unit));
        hosts << QString::fromStdString(units.back()->address());
    }
    QTemporaryDir dir;
    const QString show = dir.filePath(QStringLiteral("venue.show"));
    if (!std::all_of(units.begin(), units.end(), [](const auto &unit) { return unit->isListening(); }) || !dir.isValid()
        || !writeBenchShow(show, hosts)) {
        state.SkipWithError("the units or their show file could not be made");
        return;
    }
    ServiceProcess service("127.0.4.102");
    if (!service.startShow(show, PageUnits, StartLimitMs)) {
        state.SkipWithError("klv640d did not connect to 64 units");
        return;
    }
    ChromiumProcess browser;
    DevToolsConnection devTools;
    BrowserPage page(devTools, QStringLiteral("klv-state-drawn"));
    if (!browser.start(StartLimitMs)) {
        skip(state, browser.error());
        return;
    }
    if (!devTools.open(browser.devToolsUrl(), LimitMs)) {
        skip(state, QStringLiteral("Chromium's DevTools did not open at ") + browser.devToolsUrl().toString());
        return;
    }
    if (!page.open(LimitMs)) {
        skip(state, QStringLiteral("Chromium's DevTools: ") + page.error());
        return;
    }
    const QUrl url = serviceUrl(service, QStringLiteral("http"), QStringLiteral("/"));
    // The first load starts the tab's renderer for the service's site; every later one finds it.
    if (!page.load(url, DrawLimitMs)) {
        skip(state, page.error());
        return;
    }
    std::vector<double> drawn;
    std::vector<double> contentLoaded;
    std::vector<double> nextFrame;
    double bytes = 0;
    int requests = 0;
    int otherOrigins = 0;
    for (auto _ : state) {
        const std::optional<BrowserPage::Load> load = page.load(url, DrawLimitMs);
        if (!load) {
            skip(state, page.error());
            return;
        }
        state.SetIterationTime(load->markMs / 1000);
        drawn.push_back(load->markMs / 1000);
        contentLoaded.push_back(load->contentLoadedMs / 1000);
        nextFrame.push_back(load->nextFrameMs / 1000);
        bytes = std::max(bytes, load->bytes);
        requests = std::max(requests, load->requests);
        otherOrigins = std::max(otherOrigins, load->otherOrigins);
    }
    std::sort(drawn.begin(), drawn.end());
    std::sort(contentLoaded.begin(), contentLoaded.end());
    std::sort(nextFrame.begin(), nextFrame.end());
    state.counters["p50_us"] = percentileOfSorted(drawn, 0.50) * 1e6;
    state.counters["p95_us"] = percentileOfSorted(drawn, 0.95) * 1e6;
    state.counters["content_loaded_p50_us"] = percentileOfSorted(contentLoaded, 0.50) * 1e6;
    state.counters["next_frame_p50_us"] = percentileOfSorted(nextFrame, 0.50) * 1e6;
    state.counters["page_bytes"] = bytes;
    state.counters["requests"] = requests;
    state.counters["other_origins"] = otherOrigins;
}

} // namespace

BENCHMARK(webModeToClients)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(webPageLoad)->UseManualTime()->Iterations(10)->Repetitions(5)->Unit(benchmark::kMillisecond);
