#pragma once

#include "platform/unacknowledgedbytes.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTcpSocket>

#include <optional>

// The window's one TCP client socket, with the small contract the handlers rely on:
// connect returns at once, state() is 7 only when connected, close() is always harmless,
// sendData() queues bytes without blocking and getData() hands over every waiting byte.
// Bytes are passed through untouched: no text codec ever sees them.
class ClientSocket : public QObject
{
    Q_OBJECT

public:
    static constexpr int Connected = 7;

    explicit ClientSocket(QObject *parent = nullptr);

    void setRemoteHost(const QString &host);
    void setRemotePort(qint32 port);

    void connectToRemote();
    int state() const;
    void close();
    // Ends the connection the way a peer expects once every queued byte has gone out, so that
    // what the peer has received but not yet read is still its own; close() throws it away.
    void disconnectFromRemote();
    void sendData(const QByteArray &bytes);
    QByteArray getData();

    // Bytes handed to sendData() that have not yet been taken by the peer's host:
    // still in our queue, or sent but not yet acknowledged by the peer. Once the connection has
    // ended, the count at that moment: a peer that closes acknowledges with its close all that
    // its host took, which a look taken any earlier may not have seen yet.
    qint64 undeliveredBytes() const;

    // What the system said about the last failure of the connection.
    QString errorString() const { return m_socket.errorString(); }
    // How undeliveredBytes() counts: where the system tells (Linux), Qt's queue plus what the
    // system sent but the peer has not acknowledged; elsewhere Qt's queue alone, which is less
    // precise, as the system may still hold bytes. The best the system offers is the default.
    enum class DeliveryWatch { SystemAndQueue, QueueOnly };
    static DeliveryWatch bestDeliveryWatch();
    void setDeliveryWatch(DeliveryWatch watch);

signals:
    // The connection asked for by connectToRemote() is made.
    void connected();
    void dataArrival(qint64 bytesWaiting);
    // sendData() has queued these bytes, and handed what it could to the system.
    void dataQueued(const QByteArray &bytes);
    // The connection ended without close() or disconnectFromRemote(): an error or the peer closing.
    void connectionFailed();
    // Besides connectionFailed(), when the connection that ended had been made: a link that was
    // up is gone. Never for an attempt that did not connect, nor once close() or a new
    // connectToRemote() has come after the end.
    void connectionLost();

private:
    void onStateChanged(QAbstractSocket::SocketState newState);
    void raise(void (ClientSocket::*signal)(), bool forThisLinkOnly = false);
    qint64 undeliveredBytes(std::optional<qint64> unacknowledged) const;

    // Declared before the socket, which may still signal while it is destroyed.
    ConnectionHold m_hold;
    bool m_counting = false; // connected, until the count at the end is taken
    std::optional<qint64> m_undeliveredAtEnd;
    QTcpSocket m_socket;
    QString m_remoteHost;
    qint32 m_remotePort = 0;
    bool m_closing = false;
    bool m_endedByUs = false; // by disconnectFromRemote(), until the next connect
    bool m_sending = false;
    quint64 m_linkNumber = 0; // counts close() calls: tells an old link's event from the next's
    DeliveryWatch m_deliveryWatch = bestDeliveryWatch();
};
