/*
 * Keeps the service's counters as name-keyed maps seeded at zero from the fixed result lists, plus
 * plain gauges and totals. The front ends call the count and set methods; readers get the maps as
 * they stand.
 */
#include "room/servicecounters.h"

const QStringList ServiceCounters::OscResults{
    QStringLiteral("ok"),      QStringLiteral("malformed"),   QStringLiteral("invalid"),
    QStringLiteral("refused"), QStringLiteral("over_limit"), QStringLiteral("not_allowed"),
};

const QStringList ServiceCounters::OscMessageResults{
    QStringLiteral("ok"), QStringLiteral("refused"), QStringLiteral("invalid"), QStringLiteral("not_applied"),
};

const QStringList ServiceCounters::HttpRefusals{
    QStringLiteral("host"),         QStringLiteral("cross_site"), QStringLiteral("content_type"),
    QStringLiteral("too_large"),    QStringLiteral("malformed"),  QStringLiteral("token"),
    QStringLiteral("slow"),         QStringLiteral("unread"),     QStringLiteral("connections"),
    QStringLiteral("websocket_clients"),
};

const QStringList ServiceCounters::MqttCommandResults{
    QStringLiteral("ok"), QStringLiteral("refused"), QStringLiteral("invalid"), QStringLiteral("retained"),
};

// Seeding every listed name at zero is what lets each result be reported before it first happens;
// QMap keeps the names sorted.
ServiceCounters::ServiceCounters()
{
    for (const QString &result : MqttCommandResults)
        m_mqttCommands.insert(result, 0);
    for (const QString &result : OscResults)
        m_oscPackets.insert(result, 0);
    for (const QString &result : OscMessageResults)
        m_oscMessages.insert(result, 0);
    for (const QString &reason : HttpRefusals)
        m_httpRefused.insert(reason, 0);
}

void ServiceCounters::countOscPacket(const QString &result)
{
    // QMap's operator[] inserts an absent key at zero before the increment, so an unlisted result
    // starts its own counter at one.
    ++m_oscPackets[result];
}

void ServiceCounters::countOscMessages(const QString &result, std::uint64_t count)
{
    // Adds the whole count in one step; an unlisted result is created the same way.
    m_oscMessages[result] += count;
}

void ServiceCounters::setOscHeld(std::uint64_t bundles, std::uint64_t bytes)
{
    m_oscHeldBundles = bundles;
    m_oscHeldBytes = bytes;
}

void ServiceCounters::countHttpRefused(const QString &reason)
{
    ++m_httpRefused[reason];
}
