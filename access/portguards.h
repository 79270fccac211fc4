#pragma once

#include "access/ratelimitedlog.h"
#include "access/tokenthrottle.h"

#include <QObject>
#include <QString>

// What the front ends on klv640d's HTTP port (its HTTP server, the web remote) share of its
// guarding: one throttle of wrong operator tokens, whichever front end took them, and one log
// of refusals, each counted and logged without flooding the log.
class PortGuards : public QObject
{
    Q_OBJECT

public:
    explicit PortGuards(QObject *parent = nullptr);

    TokenThrottle &tokenThrottle() { return m_throttle; }
    // A refusal (a reason of ServiceCounters::HttpRefusals) counted and logged, rate-limited; an
    // empty line is counted alone.
    void noteRefusal(const QString &reason, const QString &line, const QString &summary);
    // A line logged at most once per window for its kind (see RateLimitedLog).
    void note(const QString &kind, const QString &line, const QString &summary) { m_log.note(kind, line, summary); }

signals:
    // A refusal to count, told before its line is logged.
    void refused(const QString &reason);
    void logLine(const QString &line);

private:
    TokenThrottle m_throttle;
    RateLimitedLog m_log;
};
