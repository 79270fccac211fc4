#pragma once

#include <QHostAddress>
#include <QPointer>
#include <QString>

class QTcpSocket;

// Who sent a packet, and so where its answers go: a UDP address and port, or a TCP connection.
struct OscSender
{
    QHostAddress address;
    quint16 port = 0;
    QPointer<QTcpSocket> connection; // for TCP: null once the connection is gone
    bool tcp = false;

    bool isTcp() const { return tcp; }
    // One text per sender, for subscriptions and the error rate limit.
    QString key() const
    {
        const QString where = QStringLiteral("%1:%2").arg(address.toString()).arg(port);
        return isTcp() ? QStringLiteral("tcp ") + where : QStringLiteral("udp ") + where;
    }
};
