#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

class ClientSocket;

// A scriptable stand-in for the mixer unit on a loopback address of its own, port 10001.
// It records every byte it receives and answers only as the test tells it to, in chunks of
// the test's choosing; one controller connection at a time, a new one replacing the old.
class FakeUnit : public QObject
{
    Q_OBJECT

public:
    static constexpr quint16 Port = 10001;

    explicit FakeUnit(const QHostAddress &address, QObject *parent = nullptr);

    // Listens on its address, or on another loopback address when that one is taken:
    // address() tells which.
    bool listen();
    void stopListening();
    QHostAddress address() const { return m_address; }

    bool isConnected() const;
    // Connects a controller's socket straight to this unit, without the Connect button and its
    // wait, and waits until both ends are up.
    bool connectClient(ClientSocket &socket, int timeoutMs = 5000);
    // Waits until a controller has connected (or the timeout has passed).
    bool waitForConnection(int timeoutMs = 5000);
    int connectionCount() const { return m_connectionCount; }

    // Everything received on all connections, in order, and what the current one received.
    QByteArray received() const { return m_received; }
    void clearReceived() { m_received.clear(); }
    // Waits until the bytes received since the last clear contain `bytes` (or the timeout).
    bool waitForReceived(const QByteArray &bytes, int timeoutMs = 5000);
    bool waitForReceivedSize(qsizetype size, int timeoutMs = 5000);
    // Everything the controller sent since the last clear, proven complete: a marker is sent
    // from its socket behind whatever it has queued, and what came before the marker is
    // returned. "no marker" when the marker did not arrive.
    QByteArray receivedUpToMarker(ClientSocket &controller, int timeoutMs = 20000);

    // Writes one chunk at once. To have two chunks arrive apart, wait until the controller
    // has taken the first (its receive buffer or display shows it) before sending the next.
    void send(const QByteArray &chunk);
    // Called with every piece of data received; the test may answer from it with send().
    std::function<void(const QByteArray &piece)> onReceived;

    // Closes the controller's connection from the unit's side.
    void dropConnection();
    // Stops reading: what the controller sends then piles up in the kernel buffers.
    void setReading(bool reading);
    // The size of the receive buffer asked of the kernel for the next accepted connection.
    void setReceiveBufferSize(int bytes) { m_receiveBufferSize = bytes; }

signals:
    void receivedData();
    // A controller connection has been accepted and is now the current one.
    void connectionAccepted();

private:
    void accept();
    void read();

    QHostAddress m_address;
    QTcpServer m_server;
    QPointer<QTcpSocket> m_connection;
    QByteArray m_received;
    int m_connectionCount = 0;
    bool m_reading = true;
    int m_receiveBufferSize = 0;
};
