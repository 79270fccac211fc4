/*
 * Sends each refusal to a RateLimitedLog keyed by sender and kind, whose lines go to the given
 * callback.
 */
#include "osc/refusallog.h"

RefusalLog::RefusalLog(Line line, std::chrono::milliseconds window)
    : m_log(window)
{
    QObject::connect(&m_log, &RateLimitedLog::logLine, std::move(line));
}

void RefusalLog::refused(const QString &who, const QString &kind, const QString &reason)
{
    QString sender = who;
    // A new key, once MaxSenders keys are open, is folded under one shared name, so the keys held
    // stay bounded.
    if (!m_log.isOpen(sender + u' ' + kind) && m_log.openKinds() >= MaxSenders)
        sender = QStringLiteral("other senders");
    m_log.note(sender + u' ' + kind, QStringLiteral("OSC %1 from %2: %3").arg(kind, sender, reason),
               QStringLiteral("OSC %1 from %2: %3 more").arg(kind, sender, QStringLiteral("%1")),
               QStringLiteral(", the latest: ") + reason);
}
