#include "platform/clientsocket.h"

#include "platform/unacknowledgedbytes.h"

#include <QHostAddress>
#include <QScopedValueRollback>

namespace {

// An IPv6 address may be typed in brackets, as in a URL; the socket layer wants it bare.
// Any other text goes to the resolver as typed and, if unusable, simply never connects.
QString usableHost(const QString &typed)
{
    // The resolver reads a name only up to a NUL: "127.0.0.2<NUL>9" would reach 127.0.0.2,
    // a host other than the one typed.
    if (typed.contains(QChar(u'\0')))
        return {};
    QString host = typed.trimmed();
    if (host.size() > 2 && host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    return host;
}

} // namespace

ClientSocket::ClientSocket(QObject *parent)
    : QObject(parent)
{
    connect(&m_socket, &QTcpSocket::readyRead, this, [this] { emit dataArrival(m_socket.bytesAvailable()); });
    connect(&m_socket, &QTcpSocket::connected, this, [this] {
        m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_hold.hold(m_socket.socketDescriptor());
        m_counting = true;
        emit connected();
    });
    connect(&m_socket, &QTcpSocket::stateChanged, this, &ClientSocket::onStateChanged);
}

void ClientSocket::setRemoteHost(const QString &host) { m_remoteHost = host; }
void ClientSocket::setRemotePort(qint32 port) { m_remotePort = port; }

void ClientSocket::connectToRemote()
{
    close();
    m_endedByUs = false;
    m_undeliveredAtEnd.reset();
    const QString host = usableHost(m_remoteHost);
    // Ports outside the TCP range cannot be reached; let the attempt fail like any other.
    if (host.isEmpty() || m_remotePort <= 0 || m_remotePort > 65535)
        return;
    m_socket.connectToHost(host, static_cast<quint16>(m_remotePort));
}

int ClientSocket::state() const
{
    // The small integer states callers know; only 7 (connected) is ever tested.
    switch (m_socket.state()) {
    case QAbstractSocket::UnconnectedState: return 0;
    case QAbstractSocket::HostLookupState: return 4;
    case QAbstractSocket::ConnectingState: return 6;
    case QAbstractSocket::ConnectedState: return Connected;
    case QAbstractSocket::ClosingState: return 8;
    case QAbstractSocket::BoundState: return 1;
    case QAbstractSocket::ListeningState: return 2;
    }
    return 0;
}

void ClientSocket::close()
{
    ++m_linkNumber;
    m_closing = true;
    m_socket.abort();
    m_closing = false;
}

void ClientSocket::disconnectFromRemote()
{
    // The socket finishes this later, after the queue has gone out: its end is still ours.
    m_endedByUs = true;
    m_socket.disconnectFromHost();
}

void ClientSocket::sendData(const QByteArray &bytes)
{
    if (m_socket.state() != QAbstractSocket::ConnectedState)
        return;
    m_socket.write(bytes);
    // To the kernel now, not at the event loop's next turn, where a level command would wait
    // behind the repaint of the fader that sent it. What the kernel cannot take yet still
    // follows from the event loop.
    {
        const QScopedValueRollback sending(m_sending, true);
        m_socket.flush();
    }
    emit dataQueued(bytes);
}

QByteArray ClientSocket::getData() { return m_socket.readAll(); }

qint64 ClientSocket::undeliveredBytes() const
{
    if (m_undeliveredAtEnd)
        return *m_undeliveredAtEnd;
    return undeliveredBytes(unacknowledgedBytes(m_socket.socketDescriptor()));
}

qint64 ClientSocket::undeliveredBytes(std::optional<qint64> unacknowledged) const
{
    qint64 pending = m_socket.bytesToWrite();
    if (m_deliveryWatch == DeliveryWatch::SystemAndQueue)
        pending += unacknowledged.value_or(0);
    return pending;
}

ClientSocket::DeliveryWatch ClientSocket::bestDeliveryWatch()
{
    return systemCountsUnacknowledgedBytes() ? DeliveryWatch::SystemAndQueue : DeliveryWatch::QueueOnly;
}

void ClientSocket::setDeliveryWatch(DeliveryWatch watch) { m_deliveryWatch = watch; }

void ClientSocket::onStateChanged(QAbstractSocket::SocketState newState)
{
    if (newState != QAbstractSocket::UnconnectedState)
        return;
    const bool wasConnected = m_counting;
    // Qt has closed its descriptor by now; the hold still reads the connection as it ended.
    if (m_counting) {
        m_undeliveredAtEnd = undeliveredBytes(m_hold.unacknowledgedBytes());
        m_hold.release();
        m_counting = false;
    }
    if (m_closing || m_endedByUs)
        return;
    raise(&ClientSocket::connectionFailed);
    if (wasConnected)
        raise(&ClientSocket::connectionLost, true);
}

void ClientSocket::raise(void (ClientSocket::*signal)(), bool forThisLinkOnly)
{
    // Events come from the event loop: one that the flush in sendData() brings about reaches
    // its handler after the sending handler has finished, as it would without the flush.
    if (!m_sending) {
        (this->*signal)();
        return;
    }
    // By then the sending handler may have closed the link or begun another: that one's
    // state is no longer this link's to tell.
    const quint64 link = m_linkNumber;
    QMetaObject::invokeMethod(
        this,
        [this, signal, forThisLinkOnly, link] {
            if (!forThisLinkOnly || link == m_linkNumber)
                (this->*signal)();
        },
        Qt::QueuedConnection);
}
