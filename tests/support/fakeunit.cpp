/*
 * Acts as a scripted TCP peer for the controller. The QTcpServer hands each new connection to
 * accept(), which makes it the current one and wires its readyRead to read(). read() appends to
 * one record kept across all connections, and the wait helpers poll that record through
 * QTest::qWaitFor, which runs the event loop meanwhile. listen() must run before a client
 * connects, because it may change m_address, and connectClient reads the address afterwards.
 */
#include "tests/support/fakeunit.h"

#include "platform/clientsocket.h"
#include "tests/support/loopbackaddress.h"

#include <QTest>

FakeUnit::FakeUnit(const QHostAddress &address, QObject *parent)
    : QObject(parent)
    , m_address(address)
{
    connect(&m_server, &QTcpServer::newConnection, this, &FakeUnit::accept);
}

bool FakeUnit::listen()
{
    if (m_server.isListening())
        return true;
    // Another program may hold the address the test names: move to one nobody uses.
    const QHostAddress named = m_address;
    // Up to 20 tries. Only AddressInUseError moves on to a fresh random loopback address; any
    // other listen error ends the attempt at once.
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (m_server.listen(m_address, Port)) {
            // This runs even when the address did not change, so that an earlier move recorded for
            // the named address is removed.
            noteMoved(named, m_address);
            return true;
        }
        if (m_server.serverError() != QAbstractSocket::AddressInUseError)
            return false;
        m_address = anotherLoopbackAddress();
    }
    return false;
}

void FakeUnit::stopListening() { m_server.close(); }

bool FakeUnit::isConnected() const
{
    return m_connection && m_connection->state() == QAbstractSocket::ConnectedState;
}

bool FakeUnit::connectClient(ClientSocket &socket, int timeoutMs)
{
    socket.setRemoteHost(m_address.toString());
    socket.setRemotePort(Port);
    socket.connectToRemote();
    // The client reporting Connected does not mean accept() has run yet, so the second wait checks
    // the server side too. Each wait gets the full timeoutMs.
    return QTest::qWaitFor([&] { return socket.state() == ClientSocket::Connected; }, timeoutMs)
           && waitForConnection(timeoutMs);
}

bool FakeUnit::waitForConnection(int timeoutMs)
{
    return QTest::qWaitFor([this] { return isConnected(); }, timeoutMs);
}

bool FakeUnit::waitForReceived(const QByteArray &bytes, int timeoutMs)
{
    // This searches the whole record since the last clear, so bytes that arrived before the call
    // also satisfy it.
    return QTest::qWaitFor([&] { return m_received.contains(bytes); }, timeoutMs);
}

bool FakeUnit::waitForReceivedSize(qsizetype size, int timeoutMs)
{
    // The size counts every byte since the last clear, not only those since the call.
    return QTest::qWaitFor([&] { return m_received.size() >= size; }, timeoutMs);
}

void FakeUnit::send(const QByteArray &chunk)
{
    // With no connection yet, or once the socket has deleted itself (QPointer then reads null),
    // the chunk is dropped silently.
    if (!m_connection)
        return;
    m_connection->write(chunk);
    m_connection->flush();
}

void FakeUnit::dropConnection()
{
    if (m_connection)
        m_connection->abort();
}

// read() is called directly on resuming, so data that arrived while paused is taken without
// waiting for more to arrive.
void FakeUnit::setReading(bool reading)
{
    m_reading = reading;
    if (reading)
        read();
}

void FakeUnit::accept()
{
    // Drains every pending connection. Each newer one aborts the one before, so the last accepted
    // becomes current.
    while (QTcpSocket *incoming = m_server.nextPendingConnection()) {
        if (m_connection)
            m_connection->abort();
        // A size of 0 leaves the kernel's default receive buffer in place.
        if (m_receiveBufferSize > 0)
            incoming->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, m_receiveBufferSize);
        // Disables Nagle's algorithm, so small chunks go out without being held back for
        // coalescing.
        incoming->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_connection = incoming;
        ++m_connectionCount;
        connect(incoming, &QTcpSocket::readyRead, this, &FakeUnit::read);
        // The socket deletes itself on disconnect, which is why m_connection is a QPointer.
        connect(incoming, &QTcpSocket::disconnected, incoming, &QObject::deleteLater);
        emit connectionAccepted();
    }
}

void FakeUnit::read()
{
    // While paused, incoming data stays in the socket and kernel buffers rather than in the
    // record.
    if (!m_reading || !m_connection)
        return;
    const QByteArray piece = m_connection->readAll();
    if (piece.isEmpty())
        return;
    m_received += piece;
    emit receivedData();
    if (onReceived)
        onReceived(piece);
}

// Sending the marker through the controller's own socket puts it behind anything already queued,
// so its arrival proves all earlier bytes arrived. For example, a record of "abc" followed by the
// 8-byte marker is chopped back to "abc".
QByteArray FakeUnit::receivedUpToMarker(ClientSocket &controller, int timeoutMs)
{
    static const QByteArray Marker = "\r\nMARK\r\n";
    controller.sendData(Marker);
    if (!waitForReceived(Marker, timeoutMs))
        return "no marker";
    QByteArray before = m_received;
    before.chop(Marker.size());
    return before;
}
