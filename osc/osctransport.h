#pragma once

#include "osc/format/packetstream.h"
#include "osc/oscsender.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTimer>
#include <QUdpSocket>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// OSC's sockets on the service's event loop: one UDP socket and a TCP server on one port. A TCP
// connection's framing is forced or taken from its first byte, and its answers go back in it.
// Connections are bounded in count, in total and from one address; a connection may stay
// quiet between packets as long as it likes (a show controller's), but a packet it begins
// must be whole within a few seconds, and TCP keepalive finds a peer that has gone.
class OscTransport : public QObject
{
    Q_OBJECT

public:
    // Connections taken at once, in total and from one address; more are closed as they come.
    static constexpr int MaxConnections = 64;
    static constexpr int MaxConnectionsPerAddress = 8;
    // A packet begun on a connection must be whole within this, or the connection is closed.
    static constexpr std::chrono::seconds WholePacketWithin{10};
    // Keepalive probes after this long quiet, then every interval; after this many unanswered
    // the connection is closed: a peer gone without a word frees its place in about 2 minutes.
    static constexpr std::chrono::seconds KeepaliveIdle{60};
    static constexpr std::chrono::seconds KeepaliveInterval{10};
    static constexpr int KeepaliveProbes = 6;
    // The UDP receive buffer asked for, so that a fader surface's burst waits for the service
    // rather than being dropped (the system may give less: net.core.rmem_max).
    static constexpr int UdpReceiveBuffer = 4 * 1024 * 1024;
    // Datagrams read in one go before other work has its turn.
    static constexpr int DatagramsPerTurn = 256;

    OscTransport(std::optional<osc::Framing> forcedFraming, QObject *parent = nullptr);
    ~OscTransport() override;

    // Opens both sockets; false with why when either cannot be opened.
    bool listen(const QHostAddress &address, quint16 port, QString &error);
    void close();

    // The packet to the sender: a datagram, or framed on its connection.
    void send(const OscSender &to, const std::string &packet);

    int connectionCount() const { return static_cast<int>(m_connections.size()); }

signals:
    void packetReceived(const OscSender &from, const std::string &packet);
    // A stream fault: the packet is dropped; a length-prefixed stream that lost its framing is
    // closed after this.
    void framingFault(const OscSender &from, const QString &reason);
    // A connection taken; a handler may close it.
    void connectionOpened(const OscSender &from);
    void connectionClosed(const OscSender &from);
    // A connection closed or refused by a limit above, and why.
    void connectionRefused(const OscSender &from, const QString &reason);
    // The system's count of datagrams dropped on the UDP socket, when it has grown.
    void datagramsDropped(std::uint64_t total);
    void logLine(const QString &line);

private:
    struct Connection
    {
        std::shared_ptr<osc::PacketStream> stream;
        // When the packet begun must be whole; forever while none is begun.
        QDeadlineTimer wholeBy = QDeadlineTimer(QDeadlineTimer::Forever);
    };

    void readDatagrams();
    void acceptConnections();
    void readConnection(QTcpSocket *socket);
    void closeStalled();
    int connectionsFrom(const QHostAddress &address) const;

    std::optional<osc::Framing> m_forcedFraming;
    QUdpSocket m_udp;
    QTcpServer m_tcp;
    QHash<QTcpSocket *, Connection> m_connections;
    QTimer m_stallCheck;
    std::uint64_t m_dropped = 0;
};
