#include "tests/support/loopbackaddress.h"

#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace {

QHash<QString, QString> &moves()
{
    static QHash<QString, QString> namedToActual;
    return namedToActual;
}

// The address as a whole word: 127.0.0.15 is not the start of 127.0.0.150.
QRegularExpression wholeAddress(const QString &address)
{
    return QRegularExpression(QStringLiteral("(?<![0-9.])%1(?![0-9])").arg(QRegularExpression::escape(address)));
}

} // namespace

QHostAddress anotherLoopbackAddress()
{
    QRandomGenerator &random = *QRandomGenerator::global();
    const quint32 x = random.bounded(64u, 192u);
    const quint32 y = random.bounded(256u);
    const quint32 z = random.bounded(1u, 255u);
    return QHostAddress((127u << 24) | (x << 16) | (y << 8) | z);
}

void noteMoved(const QHostAddress &named, const QHostAddress &actual)
{
    // A unit that got its named address back replaces one that had moved away from it earlier.
    if (named != actual)
        moves().insert(named.toString(), actual.toString());
    else
        moves().remove(named.toString());
}

QString withMovedAddresses(const QString &text)
{
    QString moved = text;
    for (auto move = moves().cbegin(); move != moves().cend(); ++move)
        moved.replace(wholeAddress(move.key()), move.value());
    return moved;
}

QByteArray withNamedAddresses(const QByteArray &text)
{
    QString named = QString::fromLatin1(text);
    for (auto move = moves().cbegin(); move != moves().cend(); ++move)
        named.replace(wholeAddress(move.value()), move.key());
    return named.toLatin1();
}
