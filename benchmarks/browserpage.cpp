/*
 * Drives one DevTools tab: `open` creates an about:blank target, attaches a flattened session, and
 * turns on network and page events plus a script that places a second mark after the frame
 * following the page's own mark. `load` then marks the document being left, navigates, waits for
 * both marks by evaluating awaited promises, and reads the navigation and resource timing entries
 * and the request events gathered since navigating. Each failure leaves its reason in `m_error`
 * and gives false or none.
 */
#include "benchmarks/browserpage.h"

#include <QDeadlineTimer>
#include <QJsonArray>

namespace {

bool sameOrigin(const QUrl &a, const QUrl &b) { return a.host() == b.host() && a.port(80) == b.port(80); }

// The bench's own mark: "ready" gives "ready:next-frame".
QString nextFrameMark(const QString &mark) { return mark + QStringLiteral(":next-frame"); }

// Run in each new document before its own scripts: when the page places its mark, a mark of the
// bench's once the next frame is laid out and painted (animation frame callbacks run just before
// that; a task queued from one runs after it).
QString markNextFrame(const QString &mark)
{
    // `performance.mark` is wrapped so the page's calls still place their marks and return what
    // they did; only the page's mark name triggers the extra one.
    return QStringLiteral(R"((() => {
        const place = performance.mark.bind(performance);
        performance.mark = (name, options) => {
            const placed = place(name, options);
            if (name === "%1")
                requestAnimationFrame(() => setTimeout(() => place("%2")));
            return placed;
        };
    })())")
        .arg(mark, nextFrameMark(mark));
}

} // namespace

BrowserPage::BrowserPage(DevToolsConnection &devTools, const QString &mark)
    : m_devTools(devTools)
    , m_mark(mark)
{
}

bool BrowserPage::open(int limitMs)
{
    const auto created = m_devTools.call(QStringLiteral("Target.createTarget"), {{"url", "about:blank"}}, {}, limitMs);
    // A failed create is passed on as it is, so one check covers both calls; flatten makes the
    // session's messages travel on this connection, told apart by sessionId.
    const auto attached = created.ok ? m_devTools.call(QStringLiteral("Target.attachToTarget"),
                                                       {{"targetId", created.result.value("targetId")}, {"flatten", true}},
                                                       {}, limitMs)
                                     : created;
    if (!attached.ok) {
        m_error = attached.error;
        return false;
    }
    m_session = attached.result.value("sessionId").toString();
    for (const auto &[method, params] :
         {std::pair<QString, QJsonObject>{QStringLiteral("Network.enable"), {}},
          {QStringLiteral("Network.setCacheDisabled"), {{"cacheDisabled", true}}},
          // Scripts for new documents run only with the page's events on.
          {QStringLiteral("Page.enable"), {}},
          {QStringLiteral("Page.addScriptToEvaluateOnNewDocument"), {{"source", markNextFrame(m_mark)}}}}) {
        // The first step that fails stops the setup with that call's error.
        if (const auto answer = m_devTools.call(method, params, m_session, limitMs); !answer.ok) {
            m_error = answer.error;
            return false;
        }
    }
    return true;
}

DevToolsConnection::Answer BrowserPage::evaluate(const QString &expression, bool awaitPromise, int limitMs)
{
    auto answer = m_devTools.call(QStringLiteral("Runtime.evaluate"),
                                  {{"expression", expression}, {"awaitPromise", awaitPromise}, {"returnByValue", true}},
                                  m_session, limitMs);
    // A script that throws still answers ok at the protocol level; its exceptionDetails is turned
    // into a failed answer so callers check one flag.
    if (answer.ok && answer.result.contains("exceptionDetails")) {
        answer.ok = false;
        answer.error = QStringLiteral("the page threw: %1")
                           .arg(answer.result.value("exceptionDetails").toObject().value("text").toString());
    }
    return answer;
}

std::optional<BrowserPage::Load> BrowserPage::load(const QUrl &url, int limitMs)
{
    // The document now in the tab is marked, so that the wait below knows it from the new one.
    if (const auto marked = evaluate(QStringLiteral("window.klvBenchLeaving = true"), false, limitMs); !marked.ok) {
        m_error = marked.error;
        return std::nullopt;
    }
    // Events gathered before navigating are dropped, so `readRequests` later sees only this load's
    // requests.
    m_devTools.takeEvents();
    const auto navigated = m_devTools.call(QStringLiteral("Page.navigate"), {{"url", url.toString()}}, m_session, limitMs);
    // A navigation the browser could not carry out still answers ok, with errorText; both cases
    // fail the load.
    if (!navigated.ok || navigated.result.contains("errorText")) {
        m_error = navigated.ok ? QStringLiteral("%1 did not load: %2").arg(url.toString(), navigated.result.value("errorText").toString())
                               : navigated.error;
        return std::nullopt;
    }
    Load load;
    QSet<QString> otherOrigins;
    // One deadline for both waits: the next-frame wait gets only what the first one left.
    const QDeadlineTimer deadline(limitMs);
    const std::optional<double> markMs = waitForMark(m_mark, limitMs);
    const std::optional<double> nextFrameMs
        = markMs ? waitForMark(nextFrameMark(m_mark), static_cast<int>(deadline.remainingTime())) : std::nullopt;
    // Resources are read only once both marks are in; each failure has already set its own error.
    if (!nextFrameMs || !readResources(url, load, otherOrigins))
        return std::nullopt;
    load.markMs = *markMs;
    load.nextFrameMs = *nextFrameMs;
    // Requests after resources, into the same set, so an address listed by both counts once among
    // the other origins.
    readRequests(url, load, otherOrigins);
    load.otherOrigins = static_cast<int>(otherOrigins.size());
    return load;
}

std::optional<double> BrowserPage::waitForMark(const QString &mark, int limitMs)
{
    const QDeadlineTimer deadline(limitMs);
    for (;;) {
        // Recomputed each pass, so a question asked again of the new document waits only for the
        // time left.
        const int left = static_cast<int>(deadline.remainingTime());
        // In the document being left, a promise that never settles: its answer is an error once
        // that document goes, and the question is asked again of the new one. There a mark
        // observer, so that nothing polls the page while it loads.
        const QString wait = QStringLiteral(R"((() => {
            if (window.klvBenchLeaving)
                return new Promise(() => {});
            const mark = %1;
            return new Promise(resolve => {
                const placed = performance.getEntriesByName(mark, "mark");
                if (placed.length) return resolve(placed[0].startTime);
                new PerformanceObserver((list, observer) => {
                    const found = list.getEntriesByName(mark, "mark");
                    if (found.length) { observer.disconnect(); resolve(found[0].startTime); }
                }).observe({type: "mark"});
                setTimeout(() => resolve(null), %2);
            });
        })())")
                                 .arg(QStringLiteral("\"%1\"").arg(mark))
                                 .arg(left);
        // The call is allowed 2 s more than the page's own timer, so a page timeout comes back as
        // a null value rather than as a failed call.
        const auto answer = evaluate(wait, true, left + 2000);
        const QJsonValue value = answer.result.value("result").toObject().value("value");
        // A number is the mark's startTime; ok with null means the page's timer fired first.
        if (answer.ok && value.isDouble())
            return value.toDouble();
        if (answer.ok) {
            m_error = QStringLiteral("the page did not mark \"%1\" within %2 ms").arg(mark).arg(limitMs);
            return std::nullopt;
        }
        // The document left while the question waited; anything else is an error of its own.
        const bool documentLeft = answer.error.contains(QStringLiteral("context"), Qt::CaseInsensitive)
                                  || answer.error.contains(QStringLiteral("navigated"), Qt::CaseInsensitive)
                                  || answer.error.contains(QStringLiteral("collected"), Qt::CaseInsensitive);
        // A document that left loops to ask the new one; any other error, or a deadline passed,
        // ends the wait.
        if (!documentLeft || deadline.hasExpired()) {
            m_error = documentLeft ? QStringLiteral("the page did not load within %1 ms").arg(limitMs) : answer.error;
            return std::nullopt;
        }
    }
}

bool BrowserPage::readResources(const QUrl &url, Load &load, QSet<QString> &otherOrigins)
{
    // The navigation entry comes first, so the first element carries the document's
    // DOMContentLoaded end; resource entries follow it.
    const auto entries = evaluate(QStringLiteral(R"(performance.getEntriesByType("navigation")
        .concat(performance.getEntriesByType("resource"))
        .map(entry => ({url: entry.name, bytes: entry.decodedBodySize,
                        contentLoaded: entry.domContentLoadedEventEnd})))"),
                                  false, 5000);
    const QJsonArray loaded = entries.result.value("result").toObject().value("value").toArray();
    // An empty list means not even the document's own entry, so nothing of the load can be read.
    if (!entries.ok || loaded.isEmpty()) {
        m_error = entries.ok ? QStringLiteral("the page lists no navigation entry") : entries.error;
        return false;
    }
    load.contentLoadedMs = loaded.first().toObject().value("contentLoaded").toDouble();
    for (const QJsonValue &entry : loaded) {
        load.bytes += entry.toObject().value("bytes").toDouble();
        // A failed request may be listed more than once.
        if (const QUrl address(entry.toObject().value("url").toString()); !sameOrigin(address, url))
            otherOrigins.insert(address.toString());
    }
    return true;
}

void BrowserPage::readRequests(const QUrl &url, Load &load, QSet<QString> &otherOrigins)
{
    // Requests a page's own entries need not list (a favicon) show here.
    for (const QJsonObject &event : m_devTools.takeEvents()) {
        // The connection's events may belong to other sessions or methods; only this tab's request
        // events count.
        if (event.value("sessionId").toString() != m_session
            || event.value("method").toString() != QStringLiteral("Network.requestWillBeSent"))
            continue;
        const QUrl requested(event.value("params").toObject().value("request").toObject().value("url").toString());
        // data: and blob: URLs are skipped: they are not requests to a server.
        if (requested.scheme() == QStringLiteral("data") || requested.scheme() == QStringLiteral("blob"))
            continue;
        ++load.requests;
        if (!sameOrigin(requested, url))
            otherOrigins.insert(requested.toString());
    }
}
