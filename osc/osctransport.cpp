#include "osc/osctransport.h"

#include "osc/format/framing.h"

#include <QNetworkDatagram>
#include <QTcpSocket>

namespace {

// What a connection may have waiting to be written before it is taken for a reader that
// does not read, and closed.
constexpr qint64 MaxPendingWrite = 1024 * 1024;

OscSender senderOf(QTcpSocket *socket)
{
    return OscSender{socket->peerAddress(), socket->peerPort(), socket, true};
}

} // namespace

OscTransport::OscTransport(std::optional<osc::Framing> forcedFraming, QObject *parent)
    : QObject(parent)
    , m_forcedFraming(forcedFraming)
{
    connect(&m_udp, &QUdpSocket::readyRead, this, &OscTransport::readDatagrams);
    connect(&m_tcp, &QTcpServer::newConnection, this, &OscTransport::acceptConnections);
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
        m_udp.close();
        return false;
    }
    return true;
}

void OscTransport::close()
{
    m_udp.close();
    m_tcp.close();
    const QList<QTcpSocket *> sockets = m_streams.keys();
    m_streams.clear();
    for (QTcpSocket *socket : sockets) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

void OscTransport::readDatagrams()
{
    while (m_udp.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_udp.receiveDatagram(static_cast<qint64>(osc::MaxPacketSize) + 1);
        if (!datagram.isValid())
            continue;
        const OscSender from{datagram.senderAddress(), static_cast<quint16>(datagram.senderPort()), {}, false};
        const QByteArray data = datagram.data();
        if (static_cast<std::size_t>(data.size()) > osc::MaxPacketSize) {
            emit framingFault(from, QStringLiteral("packet of more than %1 bytes dropped").arg(osc::MaxPacketSize));
            continue;
        }
        emit packetReceived(from, data.toStdString());
    }
}

void OscTransport::acceptConnections()
{
    while (QTcpSocket *socket = m_tcp.nextPendingConnection()) {
        m_streams.insert(socket, std::make_shared<osc::PacketStream>(m_forcedFraming));
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readConnection(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            if (!m_streams.remove(socket))
                return;
            emit connectionClosed(senderOf(socket));
            socket->deleteLater();
        });
    }
}

void OscTransport::readConnection(QTcpSocket *socket)
{
    const auto stream = m_streams.value(socket);
    if (!stream)
        return;
    const QByteArray bytes = socket->readAll();
    const OscSender from = senderOf(socket);
    for (const osc::Framed &framed : stream->feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())))) {
        if (const auto *packet = std::get_if<std::string>(&framed))
            emit packetReceived(from, *packet);
        else
            emit framingFault(from, QString::fromStdString(std::get<osc::FramingError>(framed).reason));
        // A handler may have closed the connection.
        if (!m_streams.contains(socket))
            return;
    }
    if (stream->failed())
        socket->disconnectFromHost();
}

void OscTransport::send(const OscSender &to, const std::string &packet)
{
    if (!to.isTcp()) {
        m_udp.writeDatagram(packet.data(), static_cast<qint64>(packet.size()), to.address, to.port);
        return;
    }
    QTcpSocket *socket = to.connection.data();
    const auto stream = socket ? m_streams.value(socket) : nullptr;
    if (!stream || socket->state() != QAbstractSocket::ConnectedState)
        return;
    if (socket->bytesToWrite() > MaxPendingWrite) {
        socket->abort();
        return;
    }
    const std::string framed = stream->frame(packet);
    socket->write(framed.data(), static_cast<qint64>(framed.size()));
}
