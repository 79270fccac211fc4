/*
 * Keeps a TCP socket and a buffer that grows with every readyRead; the wait methods poll that
 * buffer or the socket's state under QTest::qWaitFor, so events go on being processed while they
 * wait.
 */
#include "tests/sim/rawcontroller.h"

#include <QTest>

RawController::RawController(QObject *parent)
    : QObject(parent)
{
    connect(&m_socket, &QTcpSocket::readyRead, this, [this] { m_received += m_socket.readAll(); });
}

bool RawController::connectTo(const QHostAddress &address, quint16 port, int timeoutMs)
{
    m_socket.connectToHost(address, port);
    // Low delay turns off Nagle's batching, so each small command goes out at once.
    m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    return QTest::qWaitFor([this] { return isConnected(); }, timeoutMs);
}

bool RawController::waitForDisconnected(int timeoutMs)
{
    return QTest::qWaitFor([this] { return m_socket.state() == QAbstractSocket::UnconnectedState; }, timeoutMs);
}

void RawController::send(const QByteArray &bytes)
{
    m_socket.write(bytes);
    m_socket.flush();
}

bool RawController::waitForReceivedSize(qsizetype size, int timeoutMs)
{
    return QTest::qWaitFor([&] { return m_received.size() >= size; }, timeoutMs);
}

bool RawController::waitForReceived(const QByteArray &bytes, int timeoutMs)
{
    return QTest::qWaitFor([&] { return m_received.contains(bytes); }, timeoutMs);
}
