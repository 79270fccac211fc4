#include "room/servicecounters.h"

const QStringList ServiceCounters::OscResults{
    QStringLiteral("ok"),      QStringLiteral("malformed"),   QStringLiteral("invalid"),
    QStringLiteral("refused"), QStringLiteral("not_allowed"),
};

ServiceCounters::ServiceCounters()
{
    for (const QString &result : OscResults)
        m_oscPackets.insert(result, 0);
}

void ServiceCounters::countOscPacket(const QString &result)
{
    ++m_oscPackets[result];
}
