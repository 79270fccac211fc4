#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTcpSocket>

// The controller's side of the wire as bare bytes: a TCP client that sends what the test says
// and keeps everything it receives, chunk by chunk.
class RawController : public QObject
{
    Q_OBJECT

public:
    static constexpr quint16 Port = 10001;

    explicit RawController(QObject *parent = nullptr);

    bool connectTo(const QHostAddress &address, int timeoutMs = 5000) { return connectTo(address, Port, timeoutMs); }
    bool connectTo(const QHostAddress &address, quint16 port, int timeoutMs = 5000);
    QTcpSocket &socket() { return m_socket; }
    bool isConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    bool waitForDisconnected(int timeoutMs = 5000);
    void disconnectFromUnit() { m_socket.abort(); }

    void send(const QByteArray &bytes);

    QByteArray received() const { return m_received; }
    void clearReceived() { m_received.clear(); }
    // Waits until at least `size` bytes have come since the last clear.
    bool waitForReceivedSize(qsizetype size, int timeoutMs = 5000);
    // Waits until the bytes since the last clear contain `bytes`.
    bool waitForReceived(const QByteArray &bytes, int timeoutMs = 5000);

private:
    QTcpSocket m_socket;
    QByteArray m_received;
};
