/*
 * Carries OSC packets over UDP and TCP on one address and port, handing each whole packet to
 * listeners through packetReceived and sending answers back the way their sender came. Datagrams
 * are read a bounded number per turn, oversized ones are dropped with a framing fault, and the
 * system's count of dropped datagrams is reported whenever it grows. Each TCP connection owns a
 * packet stream that frames outgoing and splits incoming packets. Connections are capped in total
 * and per address, kept alive, and closed when a begun packet stays incomplete past its deadline
 * or when the peer stops reading what is sent. listen must succeed before anything arrives; close
 * undoes it and also runs on destruction.
 */
#include "osc/osctransport.h"

#include "osc/format/framing.h"
#include "platform/droppeddatagrams.h"

#include <QNetworkDatagram>
#include <QTcpSocket>

#ifdef Q_OS_LINUX
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace {

// What a connection may have waiting to be written before it is taken for a reader that
// does not read, and closed.
constexpr qint64 MaxPendingWrite = 1024 * 1024;

// The socket and the true flag make this a TCP sender, so an answer to it goes back down the same
// connection rather than as a datagram.
OscSender senderOf(QTcpSocket *socket)
{
    return OscSender{socket->peerAddress(), socket->peerPort(), socket, true};
}

// Keepalive with the times above; where the system takes no times of a socket's own, its own.
void keepAlive(QTcpSocket *socket)
{
    socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
#ifdef Q_OS_LINUX
    const int descriptor = static_cast<int>(socket->socketDescriptor());
    const int idle = static_cast<int>(OscTransport::KeepaliveIdle.count());
    const int interval = static_cast<int>(OscTransport::KeepaliveInterval.count());
    const int probes = OscTransport::KeepaliveProbes;
    ::setsockopt(descriptor, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(descriptor, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(descriptor, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
#endif
}

} // namespace

// The forced framing is passed unchanged to each new connection's packet stream.
OscTransport::OscTransport(std::optional<osc::Framing> forcedFraming, QObject *parent)
    : QObject(parent)
    , m_forcedFraming(forcedFraming)
{
    connect(&m_udp, &QUdpSocket::readyRead, this, &OscTransport::readDatagrams);
    connect(&m_tcp, &QTcpServer::newConnection, this, &OscTransport::acceptConnections);
    // Deadlines are checked once a second, so a stalled connection lives up to about a second past
    // its deadline.
    m_stallCheck.setInterval(1000);
    connect(&m_stallCheck, &QTimer::timeout, this, &OscTransport::closeStalled);
}

OscTransport::~OscTransport() { close(); }

bool OscTransport::listen(const QHostAddress &address, quint16 port, QString &error)
{
    if (!m_udp.bind(address, port)) {
        error = QStringLiteral("cannot take OSC over UDP on %1:%2: %3").arg(address.toString()).arg(port).arg(m_udp.errorString());
        return false;
    }
    if (!m_tcp.listen(address, port)) {
        error = QStringLiteral("cannot take OSC over TCP on %1:%2: %3").arg(address.toString()).arg(port).arg(m_tcp.errorString());
        // UDP is bound first, so when TCP cannot listen on the same port, UDP is closed again and
        // a failed listen leaves nothing open.
        m_udp.close();
        return false;
    }
    // A smaller buffer than asked for is only logged; listening still succeeds.
    m_udp.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, UdpReceiveBuffer);
    // Linux reports twice what it was asked for, its own bookkeeping included.
    const int given = m_udp.socketOption(QAbstractSocket::ReceiveBufferSizeSocketOption).toInt();
    if (given < UdpReceiveBuffer)
        emit logLine(QStringLiteral("OSC's UDP receive buffer is %1 KiB, less than the %2 KiB asked for (the system's "
                                    "net.core.rmem_max): a longer burst of datagrams is dropped, and counted")
                         .arg(given / 1024)
                         .arg(UdpReceiveBuffer / 1024));
    m_stallCheck.start();
    return true;
}

void OscTransport::close()
{
    m_stallCheck.stop();
    m_udp.close();
    m_tcp.close();
    // The keys are copied and the map cleared before aborting, so the disconnected handler, if
    // reached, finds no entry and reports nothing.
    const QList<QTcpSocket *> sockets = m_connections.keys();
    m_connections.clear();
    for (QTcpSocket *socket : sockets) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

void OscTransport::readDatagrams()
{
    // The rest of a burst waits for the next turn: the socket stays readable, so it comes.
    for (int read = 0; read < DatagramsPerTurn && m_udp.hasPendingDatagrams(); ++read) {
        // Room is given for one byte past the limit, so a datagram over MaxPacketSize arrives
        // longer than it and is caught below instead of being cut to fit.
        const QNetworkDatagram datagram = m_udp.receiveDatagram(static_cast<qint64>(osc::MaxPacketSize) + 1);
        if (!datagram.isValid())
            continue;
        // An empty connection and false make this a UDP sender: answers go back as datagrams to
        // this address and port.
        const OscSender from{datagram.senderAddress(), static_cast<quint16>(datagram.senderPort()), {}, false};
        const QByteArray data = datagram.data();
        if (static_cast<std::size_t>(data.size()) > osc::MaxPacketSize) {
            emit framingFault(from, QStringLiteral("packet of more than %1 bytes dropped").arg(osc::MaxPacketSize));
            continue;
        }
        emit packetReceived(from, data.toStdString());
    }
    // A datagram is dropped only while others wait to be read, so reading the count after
    // each turn misses none.
    if (const std::optional<std::uint64_t> dropped = droppedDatagrams(m_udp.socketDescriptor());
        dropped && *dropped > m_dropped) {
        // Only the running total is emitted, and only when it rises above the last one seen.
        m_dropped = *dropped;
        emit datagramsDropped(m_dropped);
    }
}

int OscTransport::connectionsFrom(const QHostAddress &address) const
{
    int count = 0;
    for (auto it = m_connections.cbegin(); it != m_connections.cend(); ++it)
        count += it.key()->peerAddress().isEqual(address) ? 1 : 0;
    return count;
}

void OscTransport::acceptConnections()
{
    while (QTcpSocket *socket = m_tcp.nextPendingConnection()) {
        const OscSender from = senderOf(socket);
        QString refusal;
        // The total cap is checked before the per-address one; a refused socket never enters the
        // map, so no handlers are bound to it.
        if (m_connections.size() >= MaxConnections)
            refusal = QStringLiteral("connection refused: %1 connections are open, the most taken").arg(MaxConnections);
        else if (connectionsFrom(from.address) >= MaxConnectionsPerAddress)
            refusal = QStringLiteral("connection refused: %1 connections from this address are open, the most taken")
                          .arg(MaxConnectionsPerAddress);
        if (!refusal.isEmpty()) {
            emit connectionRefused(from, refusal);
            socket->abort();
            socket->deleteLater();
            continue;
        }
        keepAlive(socket);
        // No more than a packet's worth is read ahead of the decoder.
        socket->setReadBufferSize(static_cast<qint64>(osc::MaxPacketSize));
        m_connections.insert(socket, Connection{std::make_shared<osc::PacketStream>(m_forcedFraming)});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readConnection(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // Removal fails when close already dropped the entry, and then nothing is reported.
            if (!m_connections.remove(socket))
                return;
            emit connectionClosed(senderOf(socket));
            socket->deleteLater();
        });
        emit connectionOpened(from);
    }
}

void OscTransport::readConnection(QTcpSocket *socket)
{
    const auto found = m_connections.find(socket);
    if (found == m_connections.end())
        return;
    // The stream is held by its own pointer so it outlives the map entry if a handler below
    // removes the connection.
    const auto stream = found->stream;
    const QByteArray bytes = socket->readAll();
    const OscSender from = senderOf(socket);
    // For example, a read holding one whole packet and half the next yields one packet and leaves
    // the stream inside a packet, so the deadline restarts; a later read with only more of that
    // half keeps it running.
    const std::vector<osc::Framed> framed
        = stream->feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    // A packet begun is timed from its first bytes; one more begun after a whole one, afresh.
    if (!stream->insidePacket())
        found->wholeBy = QDeadlineTimer(QDeadlineTimer::Forever);
    else if (!framed.empty() || found->wholeBy.isForever())
        found->wholeBy = QDeadlineTimer(WholePacketWithin);
    for (const osc::Framed &one : framed) {
        if (const auto *packet = std::get_if<std::string>(&one))
            emit packetReceived(from, *packet);
        else
            emit framingFault(from, QString::fromStdString(std::get<osc::FramingError>(one).reason));
        // A handler may have closed the connection.
        if (!m_connections.contains(socket))
            return;
    }
    // Once the stream reports failure, the connection is closed in order; the disconnected handler
    // then removes it from the map.
    if (stream->failed())
        socket->disconnectFromHost();
}

void OscTransport::closeStalled()
{
    // Sockets are gathered first because aborting one can run the disconnected handler, which
    // removes it from the map being walked.
    QList<QTcpSocket *> stalled;
    for (auto it = m_connections.cbegin(); it != m_connections.cend(); ++it) {
        if (it->wholeBy.hasExpired())
            stalled.append(it.key());
    }
    for (QTcpSocket *socket : stalled) {
        emit connectionRefused(senderOf(socket), QStringLiteral("connection closed: a packet begun was not whole within %1 s")
                                                     .arg(WholePacketWithin.count()));
        socket->abort();
    }
}

void OscTransport::send(const OscSender &to, const std::string &packet)
{
    // UDP answers go straight out as one datagram to the sender's address and port.
    if (!to.isTcp()) {
        m_udp.writeDatagram(packet.data(), static_cast<qint64>(packet.size()), to.address, to.port);
        return;
    }
    QTcpSocket *socket = to.connection.data();
    const auto found = socket ? m_connections.constFind(socket) : m_connections.cend();
    // An answer to a connection that is gone or not connected is dropped without notice.
    if (found == m_connections.cend() || socket->state() != QAbstractSocket::ConnectedState)
        return;
    // A peer with more than MaxPendingWrite bytes still queued is taken for one that does not
    // read; abort drops the queue and closes it at once.
    if (socket->bytesToWrite() > MaxPendingWrite) {
        socket->abort();
        return;
    }
    // Each packet is framed by its connection's own stream before writing.
    const std::string framed = found->stream->frame(packet);
    socket->write(framed.data(), static_cast<qint64>(framed.size()));
}
