/*
 * Collapses repeated log lines by kind. note emits the first line of a kind at once and only
 * counts later ones. The timer runs while any kind is open, and at each window's end emits one
 * summary per kind that was counted.
 */
#include "access/ratelimitedlog.h"

RateLimitedLog::RateLimitedLog(std::chrono::milliseconds window, QObject *parent)
    : QObject(parent)
    , m_window(window)
{
    m_timer.setInterval(window);
    connect(&m_timer, &QTimer::timeout, this, &RateLimitedLog::windowEnded);
}

void RateLimitedLog::note(const QString &kind, const QString &line, const QString &summary, const QString &detail)
{
    const auto open = m_open.find(kind);
    if (open != m_open.end()) {
        ++open->count;
        open->summary = summary;
        open->detail = detail;
        return;
    }
    // The first note stores count 0, so a kind with no repeats in its window is dropped at the
    // window's end without a summary.
    m_open.insert(kind, Kind{summary, {}, 0});
    if (!m_timer.isActive())
        m_timer.start();
    emit logLine(line);
}

void RateLimitedLog::windowEnded()
{
    const qint64 seconds = std::chrono::duration_cast<std::chrono::seconds>(m_window).count();
    for (auto kind = m_open.begin(); kind != m_open.end();) {
        if (kind->count == 0) {
            kind = m_open.erase(kind);
            continue;
        }
        // Example: summary "%1 closes", count 312 and a 5000 ms window give "312 closes in the
        // last 5 s", followed by the latest detail.
        emit logLine(kind->summary.arg(kind->count) + QStringLiteral(" in the last %1 s").arg(seconds) + kind->detail);
        // A summarised kind stays open one more window with its count reset. It is dropped only
        // after a window with no notes.
        kind->count = 0;
        kind->detail.clear();
        ++kind;
    }
    if (m_open.isEmpty())
        m_timer.stop();
}
