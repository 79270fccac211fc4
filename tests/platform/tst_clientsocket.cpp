// The socket adapter against a real TCP server on a loopback address of its own.
#include "platform/clientsocket.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace {
const QHostAddress PeerAddress(QStringLiteral("127.0.0.11"));
constexpr quint16 Port = 10001;
} // namespace

class TestClientSocket : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void connectsAndReportsSeven();
    void closeIsHarmlessTwice();
    void refusedConnectionIsNotSeven();
    void unusableHostTexts_data();
    void unusableHostTexts();
    void allByteValuesBothWays();
    void chunksAreDeliveredAsTheyArrive();
    void wholeUpdateImageQueuedInOneGo();
    void systemWatchSeesWhatThePeerHasNotTaken();
    void peerClosingIsReported();
    void countTakenAtThePeersClose_data();
    void countTakenAtThePeersClose();
    void lostOnlyWhenALinkThatWasUpEnds_data();
    void lostOnlyWhenALinkThatWasUpEnds();
    void lostInsideSendDataComesAfterIt();

private:
    QTcpSocket *connectAndAccept();
    // The peer ends the connection with bytes of ours unread, which resets it.
    void resetByPeer(QTcpSocket *peer);

    QTcpServer m_server;
    ClientSocket *m_socket = nullptr;
};

void TestClientSocket::init()
{
    QVERIFY(m_server.listen(PeerAddress, Port));
    m_socket = new ClientSocket(this);
}

void TestClientSocket::cleanup()
{
    delete m_socket;
    m_server.close();
}

QTcpSocket *TestClientSocket::connectAndAccept()
{
    m_socket->setRemoteHost(PeerAddress.toString());
    m_socket->setRemotePort(Port);
    m_socket->connectToRemote();
    if (!m_server.hasPendingConnections() && !m_server.waitForNewConnection(5000))
        return nullptr;
    QTcpSocket *peer = m_server.nextPendingConnection();
    if (!QTest::qWaitFor([this] { return m_socket->state() == ClientSocket::Connected; }, 5000))
        return nullptr;
    return peer;
}

void TestClientSocket::resetByPeer(QTcpSocket *peer)
{
    peer->setReadBufferSize(1);
    m_socket->sendData("dump\r\n");
    peer->abort();
}

void TestClientSocket::connectsAndReportsSeven()
{
    QCOMPARE(m_socket->state(), 0);
    m_socket->setRemoteHost(PeerAddress.toString());
    m_socket->setRemotePort(Port);
    m_socket->connectToRemote();
    QVERIFY(m_socket->state() != ClientSocket::Connected); // returns at once, still connecting
    QTRY_COMPARE(m_socket->state(), ClientSocket::Connected);
}

void TestClientSocket::closeIsHarmlessTwice()
{
    m_socket->close();
    QVERIFY(connectAndAccept());
    m_socket->close();
    QCOMPARE(m_socket->state(), 0);
    m_socket->close();
    QCOMPARE(m_socket->state(), 0);
    // A closed socket can connect again.
    QVERIFY(connectAndAccept());
}

void TestClientSocket::refusedConnectionIsNotSeven()
{
    m_server.close();
    m_socket->setRemoteHost(PeerAddress.toString());
    m_socket->setRemotePort(Port);
    m_socket->connectToRemote();
    QTRY_COMPARE(m_socket->state(), 0);
}

void TestClientSocket::unusableHostTexts_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<qint32>("port");
    QTest::newRow("empty") << QString() << qint32(Port);
    QTest::newRow("spaces") << QStringLiteral("   ") << qint32(Port);
    QTest::newRow("bad address") << QStringLiteral("999.1.2.3") << qint32(Port);
    QTest::newRow("very long") << QString(10000, u'a') << qint32(Port);
    QTest::newRow("unresolvable") << QStringLiteral("no-such-host.invalid") << qint32(Port);
    QTest::newRow("port zero") << PeerAddress.toString() << qint32(0);
    QTest::newRow("port too large") << PeerAddress.toString() << qint32(70000);
}

void TestClientSocket::unusableHostTexts()
{
    QFETCH(QString, host);
    QFETCH(qint32, port);
    m_socket->setRemoteHost(host);
    m_socket->setRemotePort(port);
    m_socket->connectToRemote();
    // The attempt ends by itself, as a lookup or connect that failed.
    QTRY_COMPARE_WITH_TIMEOUT(m_socket->state(), 0, 10000);
    QVERIFY(!m_server.hasPendingConnections());
    m_socket->close();
    QCOMPARE(m_socket->state(), 0);
}

void TestClientSocket::allByteValuesBothWays()
{
    QTcpSocket *peer = connectAndAccept();
    QVERIFY(peer);
    QByteArray every(256, '\0');
    for (int i = 0; i < 256; ++i)
        every[i] = static_cast<char>(i);

    m_socket->sendData(every);
    QByteArray atPeer;
    QTRY_VERIFY((atPeer += peer->readAll()).size() >= 256);
    QCOMPARE(atPeer, every);

    QSignalSpy arrival(m_socket, &ClientSocket::dataArrival);
    peer->write(every);
    QByteArray atUs;
    QTRY_VERIFY((atUs += m_socket->getData()).size() >= 256);
    QCOMPARE(atUs, every);
    QVERIFY(arrival.count() >= 1);
}

void TestClientSocket::chunksAreDeliveredAsTheyArrive()
{
    QTcpSocket *peer = connectAndAccept();
    QVERIFY(peer);
    QSignalSpy arrival(m_socket, &ClientSocket::dataArrival);

    // Two pieces of one reply, each arriving on its own, stay two chunks.
    peer->write("d12");
    QVERIFY(arrival.wait());
    QCOMPARE(m_socket->getData(), QByteArray("d12"));
    peer->write("3456789");
    QVERIFY(arrival.wait());
    QCOMPARE(m_socket->getData(), QByteArray("3456789"));

    // Two replies sent together arrive as one chunk, not split at any boundary.
    peer->write(QByteArray("X") + QByteArray("s=1"));
    peer->flush();
    arrival.clear();
    QVERIFY(arrival.wait());
    QCOMPARE(arrival.count(), 1);
    QCOMPARE(arrival.first().at(0).toLongLong(), qint64(4));
    QCOMPARE(m_socket->getData(), QByteArray("Xs=1"));
}

void TestClientSocket::wholeUpdateImageQueuedInOneGo()
{
    QTcpSocket *peer = connectAndAccept();
    QVERIFY(peer);
    constexpr int Frames = 8193;
    QByteArray expected;
    for (int frame = 0; frame < Frames; ++frame) {
        QByteArray bytes(26, '\0');
        for (int i = 0; i < 26; ++i)
            bytes[i] = static_cast<char>((frame * 31 + i * 7) & 0xff);
        expected += bytes;
        m_socket->sendData(bytes);
    }
    QVERIFY(m_socket->undeliveredBytes() > 0);
    QByteArray received;
    QTRY_VERIFY_WITH_TIMEOUT((received += peer->readAll()).size() >= expected.size(), 20000);
    QCOMPARE(received.size(), expected.size());
    QVERIFY(received == expected);
    QTRY_COMPARE(m_socket->undeliveredBytes(), qint64(0));
}

// Both ways of counting against one stalled stream: Qt's queue alone (the portable way) misses
// what the system holds; the system's count sees it.
void TestClientSocket::systemWatchSeesWhatThePeerHasNotTaken()
{
    if (ClientSocket::bestDeliveryWatch() != ClientSocket::DeliveryWatch::SystemAndQueue)
        QSKIP("this system does not tell what the peer has not acknowledged");
    QTcpSocket *peer = connectAndAccept();
    QVERIFY(peer);
    // The peer stops taking bytes once a little is buffered: the stream stalls with bytes in
    // Qt's queue and more in the system's, sent but not acknowledged.
    peer->setReadBufferSize(4096);
    const QByteArray chunk(64 * 1024, 'u');
    constexpr int Chunks = 256; // 16 MiB: more than both systems' buffers can hold
    for (int i = 0; i < Chunks; ++i)
        m_socket->sendData(chunk);

    const auto counted = [this](ClientSocket::DeliveryWatch watch) {
        m_socket->setDeliveryWatch(watch);
        return m_socket->undeliveredBytes();
    };
    qint64 queueOnly = 0;
    qint64 systemAndQueue = 0;
    QTRY_VERIFY_WITH_TIMEOUT((queueOnly = counted(ClientSocket::DeliveryWatch::QueueOnly),
                              systemAndQueue = counted(ClientSocket::DeliveryWatch::SystemAndQueue),
                              systemAndQueue > queueOnly),
                             10000);
    QVERIFY(queueOnly > 0);
    QVERIFY(systemAndQueue <= qint64(Chunks) * chunk.size());

    peer->setReadBufferSize(0);
    qint64 received = 0;
    QTRY_VERIFY_WITH_TIMEOUT((received += peer->readAll().size()) >= qint64(Chunks) * chunk.size(), 20000);
    QTRY_COMPARE(counted(ClientSocket::DeliveryWatch::SystemAndQueue), qint64(0));
    QCOMPARE(counted(ClientSocket::DeliveryWatch::QueueOnly), qint64(0));
}

void TestClientSocket::peerClosingIsReported()
{
    QTcpSocket *peer = connectAndAccept();
    QVERIFY(peer);
    QSignalSpy failed(m_socket, &ClientSocket::connectionFailed);
    peer->abort();
    QVERIFY(failed.wait());
    QVERIFY(m_socket->state() != ClientSocket::Connected);

    // Our own close is no failure.
    QVERIFY(connectAndAccept());
    failed.clear();
    m_socket->close();
    // Whatever the close set going has been delivered once another connection is made.
    QVERIFY(connectAndAccept());
    QCOMPARE(failed.count(), 0);

    // Nor is our own graceful end, which the socket finishes only later.
    m_socket->disconnectFromRemote();
    QTRY_COMPARE(m_socket->state(), 0);
    QVERIFY(connectAndAccept());
    QCOMPARE(failed.count(), 0);
}

void TestClientSocket::countTakenAtThePeersClose_data()
{
    QTest::addColumn<ClientSocket::DeliveryWatch>("watch");
    if (ClientSocket::bestDeliveryWatch() == ClientSocket::DeliveryWatch::SystemAndQueue)
        QTest::newRow("system and queue") << ClientSocket::DeliveryWatch::SystemAndQueue;
    QTest::newRow("queue only") << ClientSocket::DeliveryWatch::QueueOnly;
}

// What the peer's host took is counted as the connection ends: a peer that has everything and
// closes at once acknowledges with its close, and a peer that took little leaves the rest counted.
void TestClientSocket::countTakenAtThePeersClose()
{
    QFETCH(ClientSocket::DeliveryWatch, watch);
    m_socket->setDeliveryWatch(watch);
    QSignalSpy failed(m_socket, &ClientSocket::connectionFailed);
    QTcpSocket *peer = connectAndAccept();
    QVERIFY(peer);
    const QByteArray update(6708, 'u');
    m_socket->sendData(update);
    QByteArray received;
    QTRY_VERIFY((received += peer->readAll()).size() >= update.size());
    peer->disconnectFromHost();
    QVERIFY(failed.wait());
    QCOMPARE(m_socket->undeliveredBytes(), qint64(0));

    // A peer that stops taking bytes, then drops the connection: what it never took stays counted.
    peer = connectAndAccept();
    QVERIFY(peer);
    peer->setReadBufferSize(4096);
    const QByteArray chunk(64 * 1024, 'u');
    constexpr int Chunks = 256;
    for (int i = 0; i < Chunks; ++i)
        m_socket->sendData(chunk);
    qint64 before = 0;
    QTRY_VERIFY_WITH_TIMEOUT((before = m_socket->undeliveredBytes()) > 0 && peer->bytesAvailable() >= 4096, 10000);
    failed.clear();
    peer->abort();
    QVERIFY(failed.wait());
    const qint64 atTheEnd = m_socket->undeliveredBytes();
    QVERIFY2(atTheEnd > 0 && atTheEnd <= before, qPrintable(QStringLiteral("%1 of %2").arg(atTheEnd).arg(before)));
    QVERIFY(atTheEnd <= qint64(Chunks) * chunk.size() - 4096);
    // Until the next connection.
    QVERIFY(connectAndAccept());
    QCOMPARE(m_socket->undeliveredBytes(), qint64(0));
}

void TestClientSocket::lostOnlyWhenALinkThatWasUpEnds_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<int>("lost");
    QTest::newRow("peer aborts") << "peer abort" << 1;
    QTest::newRow("peer closes") << "peer close" << 1;
    QTest::newRow("peer resets, our bytes unread") << "peer reset" << 1;
    QTest::newRow("refused, never up") << "refused" << 0;
    QTest::newRow("our close") << "close" << 0;
    QTest::newRow("our graceful end") << "disconnect" << 0;
    QTest::newRow("our new connect") << "reconnect" << 0;
}

void TestClientSocket::lostOnlyWhenALinkThatWasUpEnds()
{
    QFETCH(QString, ending);
    QFETCH(int, lost);
    QSignalSpy lostSpy(m_socket, &ClientSocket::connectionLost);
    QSignalSpy failed(m_socket, &ClientSocket::connectionFailed);

    if (ending == u"refused") {
        m_server.close();
        m_socket->setRemoteHost(PeerAddress.toString());
        m_socket->setRemotePort(Port);
        m_socket->connectToRemote();
        QVERIFY(failed.wait());
    } else {
        QTcpSocket *peer = connectAndAccept();
        QVERIFY(peer);
        if (ending == u"peer abort") {
            peer->abort();
        } else if (ending == u"peer close") {
            peer->disconnectFromHost();
        } else if (ending == u"peer reset") {
            resetByPeer(peer);
        } else if (ending == u"close") {
            m_socket->close();
        } else if (ending == u"disconnect") {
            m_socket->disconnectFromRemote();
        } else if (ending == u"reconnect") {
            QVERIFY(connectAndAccept());
        }
        QTRY_VERIFY(m_socket->state() != ClientSocket::Connected || ending == u"reconnect");
    }
    // Whatever the ending set going has been delivered once another connection is made and ended.
    QVERIFY(m_server.isListening() || m_server.listen(PeerAddress, Port));
    QTcpSocket *next = connectAndAccept();
    QVERIFY(next);
    m_socket->close();
    QCOMPARE(lostSpy.count(), lost);
    QCOMPARE(failed.count(), lost + (ending == u"refused" ? 1 : 0));
}

// A failure that the flush inside sendData() finds is told after sendData() has returned, and
// only while the link is still the one that failed.
void TestClientSocket::lostInsideSendDataComesAfterIt()
{
    for (const bool closedAfterwards : {false, true}) {
        QTcpSocket *peer = connectAndAccept();
        QVERIFY(peer);
        QSignalSpy lost(m_socket, &ClientSocket::connectionLost);
        // Our side learns of the reset from the next write, before its event loop turns.
        resetByPeer(peer);
        m_socket->sendData("m1=12\r\n");
        QVERIFY2(m_socket->state() != ClientSocket::Connected, "the reset was not found by the write");
        QCOMPARE(lost.count(), 0);
        if (closedAfterwards)
            m_socket->close();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(lost.count(), closedAfterwards ? 0 : 1);
    }
}

QTEST_GUILESS_MAIN(TestClientSocket)
#include "tst_clientsocket.moc"
