/*
 * Joins the shared token throttle and rate-limited log into one object. The log's lines are
 * re-emitted as logLine, and each wrongToken from the throttle becomes a log note keyed by front
 * end and address.
 */
#include "access/portguards.h"

#include "access/httplimits.h"

#include <QHostAddress>

PortGuards::PortGuards(QObject *parent)
    : QObject(parent)
    , m_log(httplimits::LogWindow)
{
    connect(&m_log, &RateLimitedLog::logLine, this, &PortGuards::logLine);
    connect(&m_throttle, &TokenThrottle::wrongToken, this, [this](const QString &frontEnd, const QHostAddress &from) {
        // The kind is front end plus address, so each sender gets its own window. The summary
        // keeps a literal "%1" for the log to fill with the count.
        m_log.note(frontEnd + u' ' + from.toString(),
                   QStringLiteral("%1: a wrong operator token from %2: each further one from there is answered later, up "
                                  "to %3 s")
                       .arg(frontEnd, from.toString())
                       .arg(httplimits::LastTokenDelay.count() / 1000.0),
                   QStringLiteral("%1: %2 wrong operator tokens from %3").arg(frontEnd, QStringLiteral("%1"), from.toString()));
    });
}

void PortGuards::noteRefusal(const QString &reason, const QString &line, const QString &summary)
{
    // Emitted even when the line is empty, so counting never depends on logging.
    emit refused(reason);
    // One kind of line for each way of putting it: HTTP's and the web remote's apart.
    if (!line.isEmpty())
        m_log.note(summary, line, summary);
}
