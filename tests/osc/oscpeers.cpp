#include "tests/osc/oscpeers.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

namespace {

// A port free on our address just now; oscdump takes it, or fails and another is tried.
quint16 freePort(const QString &transport)
{
    if (transport == QLatin1String("udp")) {
        QUdpSocket probe;
        return probe.bind(OscTestAddress, 0) ? probe.localPort() : 0;
    }
    QTcpServer probe;
    return probe.listen(OscTestAddress, 0) ? probe.serverPort() : 0;
}

// Sends the bytes once; for TCP, only once oscdump takes connections.
bool sendTo(const QString &transport, quint16 port, const QByteArray &bytes)
{
    if (transport == QLatin1String("udp")) {
        QUdpSocket socket;
        return socket.writeDatagram(bytes, OscTestAddress, port) == bytes.size();
    }
    QTcpSocket socket;
    socket.connectToHost(OscTestAddress, port);
    if (!socket.waitForConnected(1000))
        return false;
    socket.write(bytes);
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.waitForDisconnected(5000);
    return true;
}

} // namespace

bool runOscsend(const QStringList &arguments)
{
    QProcess send;
    send.start(QStringLiteral(KLV_OSCSEND), arguments);
    return send.waitForFinished(10000) && send.exitStatus() == QProcess::NormalExit && send.exitCode() == 0;
}

QByteArray oscdumpLine(const QString &transport, const QByteArray &bytes)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        const quint16 port = freePort(transport);
        QProcess dump;
        dump.start(QStringLiteral(KLV_OSCDUMP), {QStringLiteral("-L"), QStringLiteral("osc.%1://:%2").arg(transport).arg(port)});
        if (!dump.waitForStarted())
            return {};
        // A datagram sent before oscdump binds is lost, so UDP sends until something is printed;
        // TCP sends once a connection is taken.
        bool sent = false;
        const QDeadlineTimer deadline(10000);
        while (!dump.canReadLine() && dump.state() == QProcess::Running && !deadline.hasExpired()) {
            if (transport == QLatin1String("udp") || !sent)
                sent = sendTo(transport, port, bytes);
            dump.waitForReadyRead(100);
        }
        if (dump.canReadLine()) {
            const QByteArray line = dump.readLine().trimmed();
            dump.kill();
            dump.waitForFinished();
            // The time stamp first: "XXXXXXXX.XXXXXXXX ".
            return line.mid(line.indexOf(' ') + 1);
        }
        dump.kill();
        dump.waitForFinished();
    }
    return {};
}
