#include "room/servicecounters.h"

const QStringList ServiceCounters::OscResults{
    QStringLiteral("ok"),         QStringLiteral("malformed"),    QStringLiteral("unknown_address"),
    QStringLiteral("wrong_type"), QStringLiteral("out_of_range"), QStringLiteral("refused"),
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
