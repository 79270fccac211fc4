#include "osc/refusallog.h"

RefusalLog::RefusalLog(Line line, std::chrono::milliseconds window)
    : m_line(std::move(line))
    , m_window(window)
{
}

void RefusalLog::refused(const QString &who, const QString &kind, const QString &reason)
{
    QString key = who + u' ' + kind;
    QString sender = who;
    if (!m_windows.contains(key) && m_windows.size() >= MaxSenders) {
        sender = QStringLiteral("other senders");
        key = sender + u' ' + kind;
    }
    const auto found = m_windows.find(key);
    if (found == m_windows.end()) {
        m_line(QStringLiteral("OSC %1 from %2: %3").arg(kind, sender, reason));
        m_windows.insert(key, Window{sender, kind, QDeadlineTimer(m_window), 0, {}});
        return;
    }
    ++found->since;
    found->latest = reason;
    if (found->ends.hasExpired())
        tell(*found);
}

void RefusalLog::flush()
{
    for (auto it = m_windows.begin(); it != m_windows.end();) {
        if (!it->ends.hasExpired()) {
            ++it;
        } else if (it->since == 0) {
            it = m_windows.erase(it);
        } else {
            tell(*it);
            ++it;
        }
    }
}

void RefusalLog::tell(Window &window)
{
    m_line(QStringLiteral("OSC %1 from %2: %3 more in %4 s, the latest: %5")
               .arg(window.kind, window.who)
               .arg(window.since)
               .arg(QString::number(static_cast<double>(m_window.count()) / 1000.0), window.latest));
    window.since = 0;
    window.latest.clear();
    window.ends = QDeadlineTimer(m_window);
}
