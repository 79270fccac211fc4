#pragma once

#include "osc/format/packetstream.h"
#include "osc/oscsender.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QUdpSocket>

#include <memory>
#include <optional>
#include <string>

// OSC's sockets on the service's event loop: one UDP socket and a TCP server on one port. A TCP
// connection's framing is forced or taken from its first byte, and its answers go back in it.
class OscTransport : public QObject
{
    Q_OBJECT

public:
    OscTransport(std::optional<osc::Framing> forcedFraming, QObject *parent = nullptr);
    ~OscTransport() override;

    // Opens both sockets; false with why when either cannot be opened.
    bool listen(const QHostAddress &address, quint16 port, QString &error);
    void close();

    // The packet to the sender: a datagram, or framed on its connection.
    void send(const OscSender &to, const std::string &packet);

signals:
    void packetReceived(const OscSender &from, const std::string &packet);
    // A stream fault: the packet is dropped; a length-prefixed stream that lost its framing is
    // closed after this.
    void framingFault(const OscSender &from, const QString &reason);
    void connectionClosed(const OscSender &from);

private:
    void readDatagrams();
    void acceptConnections();
    void readConnection(QTcpSocket *socket);

    std::optional<osc::Framing> m_forcedFraming;
    QUdpSocket m_udp;
    QTcpServer m_tcp;
    QHash<QTcpSocket *, std::shared_ptr<osc::PacketStream>> m_streams;
};
