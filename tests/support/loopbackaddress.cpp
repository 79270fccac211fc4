#include "tests/support/loopbackaddress.h"

#include <QRandomGenerator>

QHostAddress anotherLoopbackAddress()
{
    QRandomGenerator &random = *QRandomGenerator::global();
    const quint32 x = random.bounded(64u, 192u);
    const quint32 y = random.bounded(256u);
    const quint32 z = random.bounded(1u, 255u);
    return QHostAddress((127u << 24) | (x << 16) | (y << 8) | z);
}
