// klv640d as a process, between klv640-sim processes and OSC peers: liblo's oscsend and oscdump
// (independent of our OSC code) over UDP and TCP, a SLIP peer and raw UDP peers of this test;
// its counters read over HTTP as a scraper reads them.
#include "osc/format/messageencoder.h"
#include "osc/format/packetdecoder.h"
#include "osc/format/slip.h"
#include "osc/format/timetag.h"
#include "tests/daemon/httpexchange.h"
#include "tests/http/exposition.h"
#include "tests/sim/simprocess.h"
#include "tests/support/residentmemory.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>

#include <chrono>
#include <csignal>
#include <memory>

namespace {

// The service's ports on an address of their own, so that a service running on this machine
// is not in the way.
const QHostAddress ServiceAddress(QStringLiteral("127.0.0.165"));
constexpr quint16 OscPort = 19640;
const QString OscUdp = QStringLiteral("osc.udp://127.0.0.165:19640");
const QString OscTcp = QStringLiteral("osc.tcp://127.0.0.165:19640");

bool oscsend(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("oscsend"), arguments);
    return process.waitForFinished(5000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}


// A bundle of these packets with this time tag (NTP seconds and fraction), framed by hand as
// OSC frames it: "#bundle", the tag, then each element after its size.
std::string bundleOf(quint32 seconds, quint32 fraction, const std::vector<std::string> &elements)
{
    std::string bundle("#bundle\0", 8);
    const auto put = [&bundle](quint32 value) {
        for (int shift = 24; shift >= 0; shift -= 8)
            bundle += char((value >> shift) & 0xff);
    };
    put(seconds);
    put(fraction);
    for (const std::string &element : elements) {
        put(static_cast<quint32>(element.size()));
        bundle += element;
    }
    return bundle;
}

// A bundle dated this many milliseconds from now (negative: past).
std::string bundleIn(qint64 milliseconds, const std::vector<std::string> &elements)
{
    const osc::TimeTag tag = osc::timeTag(std::chrono::system_clock::now() + std::chrono::milliseconds(milliseconds));
    return bundleOf(tag.seconds, tag.fraction, elements);
}

std::string levelMessage(const char *address, int position)
{
    return osc::encodeMessage(address, {std::int32_t(position)});
}

// klv640d run with these units, its OSC on ServiceAddress.
class Service
{
public:
    bool start(const QStringList &units, const QStringList &more = {})
    {
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        QObject::connect(&m_process, &QProcess::readyReadStandardError,
                         [this] { m_log += m_process.readAllStandardError(); });
        QStringList arguments{"--listen", ServiceAddress.toString(), "--osc-port", QString::number(OscPort),
                              "--http-port", "18640", "--poll", "0.5", "--timeout", "1000"};
        for (const QString &unit : units)
            arguments << "-H" << unit;
        m_process.start(QStringLiteral(KLV_DAEMON_PROGRAM), arguments + more);
        return m_process.waitForStarted(5000) && waitForLog("connected");
    }
    bool waitForLog(const QByteArray &text, int timeoutMs = 5000)
    {
        return QTest::qWaitFor([&] { return m_log.contains(text); }, timeoutMs);
    }
    int stop()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            return -1;
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    ~Service()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    QByteArray log() const { return m_log; }
    qint64 pid() const { return m_process.processId(); }
    // GET /metrics; an empty reading (its error set) when it did not answer 200.
    Exposition metrics() const
    {
        const HttpExchange got = httpRequest("GET", QUrl(QStringLiteral("http://127.0.0.165:18640/metrics")));
        if (got.status != 200) {
            Exposition none;
            none.error = QStringLiteral("GET /metrics: status %1").arg(got.status);
            return none;
        }
        return Exposition::parse(got.body);
    }

private:
    QProcess m_process;
    QByteArray m_log;
};

// A process stopped (SIGSTOP) until this ends, whatever the test does meanwhile.
class Stopped
{
public:
    explicit Stopped(qint64 pid)
        : m_pid(static_cast<pid_t>(pid))
    {
        ::kill(m_pid, SIGSTOP);
    }
    ~Stopped() { ::kill(m_pid, SIGCONT); }
    Stopped(const Stopped &) = delete;
    Stopped &operator=(const Stopped &) = delete;

private:
    pid_t m_pid;
};

// oscdump listening at a port of its own: every message it prints.
class Dump
{
public:
    explicit Dump(quint16 port)
        : m_port(port)
    {
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { m_out += m_process.readAllStandardOutput(); });
        m_process.start(QStringLiteral("oscdump"), {"-L", QStringLiteral("osc.udp://:%1").arg(port)});
    }
    ~Dump()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    bool started() { return m_process.waitForStarted(5000); }
    // Started is not yet listening: a datagram of the test's own, sent again until oscdump
    // prints it, shows that it is.
    bool listening()
    {
        const std::string probe = osc::encodeMessage("/klv640-test/listening", {});
        QUdpSocket socket;
        return QTest::qWaitFor([&] {
            socket.writeDatagram(probe.data(), static_cast<qint64>(probe.size()), QHostAddress::LocalHost, m_port);
            return waitFor("/klv640-test/listening", 50);
        }, 10000);
    }
    quint16 port() const { return m_port; }
    bool waitFor(const QByteArray &text, int timeoutMs = 5000)
    {
        return QTest::qWaitFor([&] { return m_out.contains(text); }, timeoutMs);
    }
    QByteArray printed() const { return m_out; }
    void clear() { m_out.clear(); }

private:
    quint16 m_port;
    QProcess m_process;
    QByteArray m_out;
};

// A peer of this test on UDP: sends packets, and reads what comes back.
struct RawPeer
{
    QUdpSocket socket;

    bool bind(const QHostAddress &address = QHostAddress(QStringLiteral("127.0.0.166")))
    {
        return socket.bind(address, 0);
    }
    void send(const std::string &packet)
    {
        socket.writeDatagram(packet.data(), static_cast<qint64>(packet.size()), ServiceAddress, OscPort);
    }
    // A message back as "address arguments...".
    static QString textOf(const QByteArray &data)
    {
        const osc::DecodedPacket decoded = osc::decodePacket(std::string_view(data.constData(), static_cast<std::size_t>(data.size())));
        if (!decoded.ok() || decoded.messages.empty())
            return QStringLiteral("undecodable");
        QString text = QString::fromStdString(decoded.messages.front().address);
        for (const osc::Argument &argument : decoded.messages.front().arguments) {
            if (const auto *s = std::get_if<std::string>(&argument))
                text += u' ' + QString::fromStdString(*s);
            else if (const auto *i = std::get_if<std::int32_t>(&argument))
                text += u' ' + QString::number(*i);
        }
        return text;
    }
    // The first message back, or empty.
    QString reply(int timeoutMs = 3000)
    {
        if (!QTest::qWaitFor([&] { return socket.hasPendingDatagrams(); }, timeoutMs))
            return {};
        return textOf(socket.receiveDatagram().data());
    }
    // Every message back up to the first that begins with `last`, that one included; empty
    // when it did not come.
    QStringList repliesUntil(const QString &last, int timeoutMs = 10000)
    {
        QStringList replies;
        const bool came = QTest::qWaitFor([&] {
            while (socket.hasPendingDatagrams()) {
                replies.append(textOf(socket.receiveDatagram().data()));
                if (replies.last().startsWith(last))
                    return true;
            }
            return false;
        }, timeoutMs);
        return came ? replies : QStringList();
    }
};

// What came to the peer up to and with the first reply that starts with `last`, in order;
// empty when that reply did not come.
QStringList repliesUpTo(RawPeer &peer, const QString &last, int timeoutMs = 5000)
{
    QStringList replies;
    for (QString reply; !(reply = peer.reply(timeoutMs)).isEmpty();) {
        replies << reply;
        if (reply.startsWith(last))
            return replies;
    }
    return {};
}

// A request the service answers with an error naming it: sent behind others, its answer
// proves they were handled and theirs came before it.
const std::string Marker = osc::encodeMessage("/klv640/marker", {});
const QString MarkerAnswer = QStringLiteral("/klv640/error unknown address /klv640/marker");

// A unit's position of this channel as /api/units tells it; -1 for none, -2 for no answer.
int apiPosition(const QString &addressName, int channel)
{
    const HttpExchange got = httpRequest("GET", QUrl(QStringLiteral("http://127.0.0.165:18640/api/units")));
    if (got.status != 200)
        return -2;
    for (const QJsonValue &unit : QJsonDocument::fromJson(got.body).array()) {
        if (unit[QStringLiteral("addressName")].toString() == addressName)
            return unit[QStringLiteral("levels")][channel - 1][QStringLiteral("position")].toInt(-1);
    }
    return -2;
}

} // namespace

class TestDaemonOsc : public QObject
{
    Q_OBJECT

private slots:
    void levelFromOscsendReachesTheUnit_data();
    void levelFromOscsendReachesTheUnit();
    void slipPeerIsAnsweredInSlip_data();
    void slipPeerIsAnsweredInSlip();
    void subscriberHearsEveryChange();
    void frozenUnitIsNotReportedAheadOfIt();
    void downUnitAnswersNotConnected_data();
    void downUnitAnswersNotConnected();
    void reconnectTellsTheLinkFirstThenTheStateOnce();
    void floodEndsAtTheLastValue();
    void badInputIsAnsweredAndChangesNothing_data();
    void badInputIsAnsweredAndChangesNothing();
    void subscriptionNotRenewedEnds();
    void bundleAppliedInOrderAndOnTime();
    void bundleWithABadMessageAppliesNothing_data();
    void bundleWithABadMessageAppliesNothing();
    void bundlesAheadHeldWithinBounds();
    void heldBundlesFallDueInTurns();
    void packetsMessagesAndDropsCounted();
    void connectionsBoundedPerAddress();
    void quietConnectionKeptStalledPacketClosed();
    void endsCleanlyOnSigterm();
};

void TestDaemonOsc::levelFromOscsendReachesTheUnit_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QStringList>("message");
    QTest::addColumn<QString>("command");
    QTest::newRow("udp, a position") << OscUdp << QStringList{"/klv640/1/level/3", "i", "20"} << "m3=20";
    QTest::newRow("tcp, a position") << OscTcp << QStringList{"/klv640/1/level/3", "i", "21"} << "m3=21";
    QTest::newRow("udp, a fraction") << OscUdp << QStringList{"/klv640/1/level/6", "f", "1.0"} << "m6=0";
    QTest::newRow("udp, dB text") << OscUdp << QStringList{"/klv640/{1,3}/level/2", "s", "-6"} << "m2=18";
    QTest::newRow("tcp, Off by pattern") << OscTcp << QStringList{"/klv640/*/level/1", "s", "Off"} << "m1=52";
    QTest::newRow("udp, mode") << OscUdp << QStringList{"/klv640/1/mode", "s", "local"} << "s=0";
}

void TestDaemonOsc::levelFromOscsendReachesTheUnit()
{
    QFETCH(QString, url);
    QFETCH(QStringList, message);
    QFETCH(QString, command);
    SimProcess unit(QHostAddress(QStringLiteral("127.0.0.167")));
    QVERIFY(unit.start({"--pause", "0", "--levels", "12,12,12,12,12,12"}));
    // The show names the unit "Desk".
    Service service;
    QVERIFY(service.start({unit.address().toString()}));
    QVERIFY(oscsend(QStringList{url} + message));
    QTRY_COMPARE_WITH_TIMEOUT(commandsReceived(unit.log()), QStringList{command}, 5000);
    QCOMPARE(service.stop(), 0);
}

void TestDaemonOsc::slipPeerIsAnsweredInSlip_data()
{
    QTest::addColumn<bool>("endFirst");
    QTest::newRow("END before the first packet") << true;
    QTest::newRow("no END before the first packet") << false;
}

void TestDaemonOsc::slipPeerIsAnsweredInSlip()
{
    QFETCH(bool, endFirst);
    SimProcess unit(QHostAddress(QStringLiteral("127.0.0.167")));
    QVERIFY(unit.start({"--pause", "0", "--levels", "12,12,12,12,36,12"}));
    Service service;
    QVERIFY(service.start({unit.address().toString()}));
    QTcpSocket peer;
    peer.connectToHost(ServiceAddress, OscPort);
    QVERIFY(peer.waitForConnected(5000));
    // Two packets in one write, the second without an END of its own before it: a query,
    // answered with the level the unit holds, then a level that reaches the unit.
    std::string bytes = osc::slipEncode(osc::encodeMessage("/klv640/1/level/5", {}));
    if (!endFirst)
        bytes.erase(0, 1);
    bytes += osc::slipEncode(osc::encodeMessage("/klv640/1/level/5", {std::int32_t(40)})).substr(1);
    peer.write(bytes.data(), static_cast<qint64>(bytes.size()));
    QByteArray answer;
    QVERIFY2(QTest::qWaitFor([&] {
        answer += peer.readAll();
        return answer.count(char(osc::slip::End)) >= 2;
    }, 5000), service.log().constData());
    QCOMPARE(uchar(answer.front()), osc::slip::End);
    QCOMPARE(uchar(answer.back()), osc::slip::End);
    const osc::DecodedPacket decoded = osc::decodePacket(answer.mid(1, answer.size() - 2).toStdString());
    QVERIFY2(decoded.ok(), decoded.error.c_str());
    QCOMPARE(QString::fromStdString(decoded.messages.front().address), QStringLiteral("/klv640/%1_10001/level/5").arg(unit.address().toString()));
    QCOMPARE(std::get<std::int32_t>(decoded.messages.front().arguments.at(0)), 36);
    QTRY_COMPARE_WITH_TIMEOUT(commandsReceived(unit.log()), QStringList{"m5=40"}, 5000);
}

void TestDaemonOsc::subscriberHearsEveryChange()
{
    SimProcess unit(QHostAddress(QStringLiteral("127.0.0.168")));
    QVERIFY(unit.start({"--pause", "0", "--levels", "1,2,3,4,5,6"}));
    Service service;
    QVERIFY(service.start({unit.address().toString()}));
    Dump dump(19701);
    QVERIFY(dump.started());
    QVERIFY(dump.listening());
    const QString name = unit.address().toString() + QStringLiteral("_10001");
    QVERIFY(oscsend({OscUdp, "/klv640/subscribe", "ii", "30", "19701"}));
    // The service reads its port in order: an answer to a later question shows the
    // subscription taken.
    RawPeer asker;
    QVERIFY(asker.bind());
    asker.send(osc::encodeMessage("/klv640/1/level/1", {}));
    QVERIFY(asker.reply().startsWith(QStringLiteral("/klv640/")));

    // The unit's front panel.
    unit.pressFrontPanel();
    QVERIFY2(dump.waitFor(QStringLiteral("/klv640/%1/mode s \"local\"").arg(name).toUtf8()), dump.printed().constData());
    // Another client: levels are refused in Local, the mode is not.
    QVERIFY(oscsend({OscUdp, "/klv640/1/mode", "s", "remote"}));
    QVERIFY(dump.waitFor(QStringLiteral("/klv640/%1/mode s \"remote\"").arg(name).toUtf8()));
    QVERIFY(oscsend({OscTcp, "/klv640/1/level/2", "i", "30"}));
    QVERIFY(dump.waitFor(QStringLiteral("/klv640/%1/level/2 ifs 30 ").arg(name).toUtf8()));

    // The unit stopped and started again: down, then its whole state.
    QCOMPARE(unit.stop(), 0);
    QVERIFY(dump.waitFor(QStringLiteral("/klv640/%1/link s \"not connected\"").arg(name).toUtf8()));
    dump.clear();
    QVERIFY(unit.start({"--pause", "0", "--levels", "9,9,9,9,9,9"}));
    QVERIFY(dump.waitFor(QStringLiteral("/klv640/%1/link s \"connected\"").arg(name).toUtf8(), 10000));
    for (int channel = 1; channel <= 6; ++channel)
        QVERIFY2(dump.waitFor(QStringLiteral("/klv640/%1/level/%2 ifs 9 ").arg(name).arg(channel).toUtf8()), dump.printed().constData());
    QVERIFY(dump.waitFor(QStringLiteral("/klv640/%1/mode s \"remote\"").arg(name).toUtf8()));
}

// A level asked of a unit that does not answer (its process stopped, its connection open) is
// not the unit's until it acknowledges it: not in a query's answer, not to a subscriber, not in
// /api/units. Once the unit runs again and acknowledges, it is, told once.
void TestDaemonOsc::frozenUnitIsNotReportedAheadOfIt()
{
    SimProcess unit(QHostAddress(QStringLiteral("127.0.7.3")));
    QVERIFY(unit.start({"--pause", "0", "--levels", "12,12,12,12,12,12"}));
    // No poll and no timeout while the test looks: the link stays up with the level outstanding.
    Service service;
    QVERIFY(service.start({unit.address().toString()}, {"--poll", "600", "--timeout", "60000"}));
    const QString name = unit.address().toString() + QStringLiteral("_10001");
    RawPeer peer;
    QVERIFY(peer.bind());
    peer.send(osc::encodeMessage("/klv640/subscribe", {60.0f}));
    QCOMPARE(apiPosition(name, 3), 12);

    QVERIFY(unit.freeze());
    peer.send(osc::encodeMessage("/klv640/1/level/3", {std::int32_t(30)}));
    // The query is answered after the level was handled: nothing came before its answer.
    peer.send(osc::encodeMessage("/klv640/1/level/3", {}));
    const QString level3 = QStringLiteral("/klv640/%1/level/3").arg(name);
    QCOMPARE(repliesUpTo(peer, level3), QStringList{level3 + QStringLiteral(" 12 0")});
    QCOMPARE(apiPosition(name, 3), 12);

    QVERIFY(unit.thaw());
    QCOMPARE(repliesUpTo(peer, level3), QStringList{level3 + QStringLiteral(" 30 -18")});
    QCOMPARE(apiPosition(name, 3), 30);
    peer.send(Marker);
    QCOMPARE(repliesUpTo(peer, MarkerAnswer).size(), 1);
    QCOMPARE(commandsReceived(unit.log()), QStringList{"m3=30"});
}

void TestDaemonOsc::downUnitAnswersNotConnected_data()
{
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QStringList>("answers");
    // %1 is the unit's address name, %2 its name.
    QTest::newRow("mode") << QByteArray("/klv640/1/mode") << QStringList{"/klv640/error %2 is not connected"};
    QTest::newRow("level") << QByteArray("/klv640/1/level/3") << QStringList{"/klv640/error %2 is not connected"};
    QTest::newRow("state: the link alone") << QByteArray("/klv640/1/state") << QStringList{"/klv640/%1/link not connected"};
}

// A unit whose program ended has no current levels or mode: its last ones are not answered.
void TestDaemonOsc::downUnitAnswersNotConnected()
{
    QFETCH(QByteArray, query);
    QFETCH(QStringList, answers);
    SimProcess unit(QHostAddress(QStringLiteral("127.0.7.1")));
    QVERIFY(unit.start({"--pause", "0", "--levels", "1,2,3,4,5,6"}));
    Service service;
    QVERIFY(service.start({unit.address().toString()}));
    QCOMPARE(unit.stop(), 0);
    QVERIFY(service.waitForLog("link down"));
    RawPeer peer;
    QVERIFY(peer.bind());
    peer.send(osc::encodeMessage(query.toStdString(), {}));
    peer.send(Marker);
    QStringList got = repliesUpTo(peer, MarkerAnswer);
    QVERIFY(!got.isEmpty());
    got.removeLast();
    const QString address = unit.address().toString();
    for (QString &answer : answers)
        answer.replace(QStringLiteral("%1"), address + QStringLiteral("_10001")).replace(QStringLiteral("%2"), address + QStringLiteral(":10001"));
    QCOMPARE(got, answers);
}

// A subscriber told a unit's return hears its link first, then its mode and each level once.
void TestDaemonOsc::reconnectTellsTheLinkFirstThenTheStateOnce()
{
    SimProcess unit(QHostAddress(QStringLiteral("127.0.7.2")));
    QVERIFY(unit.start({"--pause", "0", "--levels", "1,2,3,4,5,6"}));
    Service service;
    QVERIFY(service.start({unit.address().toString()}));
    const QString name = unit.address().toString() + QStringLiteral("_10001");
    RawPeer peer;
    QVERIFY(peer.bind());
    peer.send(osc::encodeMessage("/klv640/subscribe", {60.0f}));
    peer.send(Marker);
    QCOMPARE(repliesUpTo(peer, MarkerAnswer).size(), 1);

    QCOMPARE(unit.stop(), 0);
    const QString down = QStringLiteral("/klv640/%1/link not connected").arg(name);
    QCOMPARE(repliesUpTo(peer, down), QStringList{down});
    QVERIFY(unit.start({"--pause", "0", "--levels", "9,9,9,9,9,9"}));
    const QString up = QStringLiteral("/klv640/%1/link connected").arg(name);
    QCOMPARE(repliesUpTo(peer, up, 10000), QStringList{up});
    // Everything the reconnect told, up to an answer of later.
    peer.send(Marker);
    QStringList state = repliesUpTo(peer, MarkerAnswer);
    QVERIFY(!state.isEmpty());
    state.removeLast();
    QStringList expected{QStringLiteral("/klv640/%1/mode remote").arg(name)};
    for (int channel = 1; channel <= 6; ++channel)
        expected << QStringLiteral("/klv640/%1/level/%2 9 3").arg(name).arg(channel);
    QCOMPARE(state, expected);
}

// A thousand values on one address, in bursts of fifty as fast as they go, to a unit
// acknowledging in 2 ms.
void TestDaemonOsc::floodEndsAtTheLastValue()
{
    SimProcess unit(QHostAddress(QStringLiteral("127.0.0.167")));
    QVERIFY(unit.start({"--pause", "0", "--ack-delay", "2", "--levels", "0,0,0,0,0,0"}));
    Service service;
    QVERIFY(service.start({unit.address().toString()}));
    RawPeer peer;
    QVERIFY(peer.bind());
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 1000; ++i) {
        peer.send(osc::encodeMessage("/klv640/1/level/4", {std::int32_t(1 + i % 51)}));
        // The next burst once the service has handled this one: a question's answer comes after.
        if (i % 50 == 49) {
            peer.send(osc::encodeMessage("/klv640/1/level/4", {}));
            QVERIFY(peer.reply().contains(QStringLiteral("/level/4 ")));
        }
    }
    peer.send(osc::encodeMessage("/klv640/1/level/4", {std::int32_t(52)}));
    QTRY_VERIFY_WITH_TIMEOUT(unit.log().contains("received \"m4=52\\r\\n\""), 10000);
    // Once the service reports 52 it has the unit's acknowledgement, on which any command still
    // waiting would have gone out; a command asked for after that follows it on the connection.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            peer.send(osc::encodeMessage("/klv640/1/level/4", {}));
            return peer.reply().contains(QStringLiteral("/level/4 52"));
        }(),
        10000);
    peer.send(osc::encodeMessage("/klv640/1/level/1", {std::int32_t(7)}));
    QTRY_VERIFY_WITH_TIMEOUT(unit.log().contains("received \"m1=7\\r\\n\""), 10000);
    const QByteArray log = unit.log();
    QStringList commands = commandsReceived(log);
    QCOMPARE(commands.takeLast(), QStringLiteral("m1=7"));
    QCOMPARE(commands.last(), QStringLiteral("m4=52"));
    // One command at a time: every command but the last was acknowledged before the next.
    QCOMPARE(log.count("reply \"X\""), commands.size() + 1);
    QVERIFY2(commands.size() < 1000, qPrintable(QString::number(commands.size())));
    for (qsizetype i = 1; i < commands.size(); ++i)
        QVERIFY(commands[i] != commands[i - 1]);
    QVERIFY(!peer.socket.hasPendingDatagrams()); // nothing refused
}

void TestDaemonOsc::badInputIsAnsweredAndChangesNothing_data()
{
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<QString>("reason");
    QTest::newRow("malformed") << QByteArray("/klv640/1/level/1\0\0\0,i\0", 24) << "";
    QTest::newRow("not OSC") << QByteArray("hello") << "";
    QTest::newRow("unknown address") << QByteArray::fromStdString(osc::encodeMessage("/klv640/1/volume", {std::int32_t(3)})) << "volume";
    QTest::newRow("wrong type") << QByteArray::fromStdString(osc::encodeMessage("/klv640/1/level/1", {std::string("loud")})) << "loud";
    QTest::newRow("out of range") << QByteArray::fromStdString(osc::encodeMessage("/klv640/1/level/1", {std::int32_t(53)})) << "53";
    QTest::newRow("channel 7") << QByteArray::fromStdString(osc::encodeMessage("/klv640/1/level/7", {std::int32_t(3)})) << "7";
    QTest::newRow("no such unit") << QByteArray::fromStdString(osc::encodeMessage("/klv640/Balcony/level/1", {std::int32_t(3)}))
                                  << "Balcony";
}

void TestDaemonOsc::badInputIsAnsweredAndChangesNothing()
{
    QFETCH(QByteArray, packet);
    QFETCH(QString, reason);
    SimProcess unit(QHostAddress(QStringLiteral("127.0.0.167")));
    QVERIFY(unit.start({"--pause", "0"}));
    Service service;
    QVERIFY(service.start({unit.address().toString()}));
    RawPeer peer;
    QVERIFY(peer.bind());
    peer.send(packet.toStdString());
    const QString reply = peer.reply();
    QVERIFY2(reply.startsWith(QStringLiteral("/klv640/error ")), qPrintable(reply));
    QVERIFY2(reply.contains(reason), qPrintable(reply));
    // Still serving, and nothing went to the unit.
    peer.send(osc::encodeMessage("/klv640/1/level/1", {}));
    QVERIFY(peer.reply().startsWith(QStringLiteral("/klv640/")));
    QCOMPARE(commandsReceived(unit.log()), QStringList());
}

void TestDaemonOsc::subscriptionNotRenewedEnds()
{
    SimProcess unit(QHostAddress(QStringLiteral("127.0.0.168")));
    QVERIFY(unit.start({"--pause", "0"}));
    Service service;
    QVERIFY(service.start({unit.address().toString()}));
    RawPeer peer;
    QVERIFY(peer.bind());
    peer.send(osc::encodeMessage("/klv640/subscribe", {1.0f}));
    // Answered after the subscription, which has no answer of its own, was taken.
    peer.send(osc::encodeMessage("/klv640/1/level/1", {}));
    QVERIFY(peer.reply().startsWith(QStringLiteral("/klv640/")));
    // Started after the service took the subscription: once this second is over, so is its.
    const QDeadlineTimer subscriptionOver(std::chrono::seconds(1), Qt::PreciseTimer);
    unit.pressFrontPanel();
    QVERIFY(peer.reply().contains(QStringLiteral("/mode local")));
    QVERIFY(QTest::qWaitFor([&] { return subscriptionOver.hasExpired(); }, 5000));
    // Whatever else that change told the subscriber, up to an answer of later.
    peer.send(Marker);
    QVERIFY(!repliesUpTo(peer, MarkerAnswer).isEmpty());

    unit.pressFrontPanel();
    QVERIFY(unit.waitForLog("front panel: mode Remote"));
    // The service has taken the change once another peer is told Remote; any feedback of it
    // went out before that answer, so before the marker's answer to the lapsed subscriber.
    RawPeer other;
    QVERIFY(other.bind());
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            other.send(osc::encodeMessage("/klv640/1/mode", {}));
            return other.reply().contains(QStringLiteral("/mode remote"));
        }(),
        10000);
    peer.send(Marker);
    QCOMPARE(repliesUpTo(peer, MarkerAnswer), QStringList{MarkerAnswer});
}

void TestDaemonOsc::bundleAppliedInOrderAndOnTime()
{
    SimProcess unit(QHostAddress(QStringLiteral("127.0.0.167")));
    QVERIFY(unit.start({"--pause", "0", "--ack-delay", "50", "--levels", "0,0,0,0,0,0"}));
    Service service;
    QVERIFY(service.start({unit.address().toString()}));
    RawPeer peer;
    QVERIFY(peer.bind());
    // "Immediately": both, in order (the second once the first is acknowledged).
    peer.send(bundleOf(0, 1, {osc::encodeMessage("/klv640/1/level/1", {std::int32_t(10)}),
                              osc::encodeMessage("/klv640/1/level/1", {std::int32_t(20)})}));
    QTRY_COMPARE_WITH_TIMEOUT(commandsReceived(unit.log()), (QStringList{"m1=10", "m1=20"}), 5000);
    // Half a second ahead: not before then.
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch() + 700;
    const quint64 ntpSeconds = quint64(nowMs / 1000) + 2208988800ULL;
    const quint32 fraction = quint32((quint64(nowMs % 1000) << 32) / 1000);
    QElapsedTimer clock;
    clock.start();
    peer.send(bundleOf(quint32(ntpSeconds), fraction, {osc::encodeMessage("/klv640/1/level/2", {std::int32_t(30)})}));
    QTRY_VERIFY_WITH_TIMEOUT(unit.log().contains("received \"m2=30"), 5000);
    QVERIFY2(clock.elapsed() >= 600, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!peer.socket.hasPendingDatagrams());
}

void TestDaemonOsc::bundleWithABadMessageAppliesNothing_data()
{
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<int>("good"); // its messages that could be taken
    QTest::addColumn<QString>("reason");

    const std::string good = levelMessage("/klv640/1/level/1", 4);
    const auto packet = [](const std::string &bytes) { return QByteArray::fromStdString(bytes); };
    QTest::newRow("out of range") << packet(bundleOf(0, 1, {good, levelMessage("/klv640/1/level/1", 99)})) << 1 << "99";
    QTest::newRow("unknown address") << packet(bundleOf(0, 1, {good, levelMessage("/klv640/1/volume", 3)})) << 1
                                     << "volume";
    QTest::newRow("wrong type")
        << packet(bundleOf(0, 1, {good, osc::encodeMessage("/klv640/1/level/2", {std::string("loud")})})) << 1 << "loud";
    QTest::newRow("wrong count")
        << packet(bundleOf(0, 1, {good, osc::encodeMessage("/klv640/cue/go", {std::int32_t(1)})})) << 1 << "cue/go";
    QTest::newRow("no such unit") << packet(bundleOf(0, 1, {good, levelMessage("/klv640/Balcony/level/1", 3)})) << 1
                                  << "Balcony";
    QTest::newRow("bad inside a nested bundle")
        << packet(bundleOf(0, 1, {good, bundleOf(0, 1, {levelMessage("/klv640/1/level/7", 3)})})) << 1 << "7";
    QTest::newRow("good inside a nested bundle, bad outside")
        << packet(bundleOf(0, 1, {bundleOf(0, 1, {good, levelMessage("/klv640/1/level/3", 5)}),
                                  levelMessage("/klv640/1/level/1", -1)}))
        << 2 << "-1";
    QTest::newRow("dated ahead, bad too")
        << packet(bundleIn(200, {good, levelMessage("/klv640/1/level/1", 53)})) << 1 << "53";
    QTest::newRow("a nested bundle more than 10 minutes ahead")
        << packet(bundleOf(0, 1, {good, bundleIn(11 * 60 * 1000, {levelMessage("/klv640/1/level/3", 5)})})) << 1
        << "10 minutes ahead";
}

// OSC takes a bundle as one: a bad message in it and nothing of it is done; its sender is told.
void TestDaemonOsc::bundleWithABadMessageAppliesNothing()
{
    QFETCH(QByteArray, packet);
    QFETCH(int, good);
    QFETCH(QString, reason);
    SimProcess unit(QHostAddress(QStringLiteral("127.0.0.167")));
    QVERIFY(unit.start({"--pause", "0"}));
    Service service;
    QVERIFY(service.start({unit.address().toString()}));
    RawPeer peer;
    QVERIFY(peer.bind());
    peer.send(packet.toStdString());
    // A later message arrives alone: nothing of the bundle went before it, and nothing was
    // held to go later (a bundle dated ahead would have been held before it was answered).
    peer.send(levelMessage("/klv640/1/level/6", 7));
    QTRY_VERIFY_WITH_TIMEOUT(unit.log().contains("received \"m6=7"), 5000);
    QCOMPARE(commandsReceived(unit.log()), QStringList{"m6=7"});
    const QString reply = peer.reply();
    QVERIFY2(reply.startsWith(QStringLiteral("/klv640/error ")) && reply.contains(reason), qPrintable(reply));
    QVERIFY2(reply.contains(QStringLiteral("nothing of the bundle")), qPrintable(reply));
    const Exposition metrics = service.metrics();
    QVERIFY2(metrics.error.isEmpty(), qPrintable(metrics.error));
    QCOMPARE(metrics.value("klv640_osc_packets_total", {{"result", "invalid"}}), std::optional(1.0));
    QCOMPARE(metrics.value("klv640_osc_messages_total", {{"result", "not_applied"}}), std::optional(double(good)));
    QCOMPARE(metrics.value("klv640_osc_messages_total", {{"result", "invalid"}}), std::optional(1.0));
    QCOMPARE(metrics.value("klv640_osc_bundles_held_total"), std::optional(0.0));
    QVERIFY(service.log().contains("OSC invalid from udp 127.0.0.166: "));
}

// Bundles dated minutes ahead from many senders, far more than the service holds: those past
// its bounds are refused and told, what it holds stays bounded, and it keeps answering.
void TestDaemonOsc::bundlesAheadHeldWithinBounds()
{
    SimProcess unit(QHostAddress(QStringLiteral("127.0.0.167")));
    QVERIFY(unit.start({"--pause", "0"}));
    Service service;
    QVERIFY(service.start({unit.address().toString()}));
    std::vector<std::string> levels;
    for (int i = 0; i < 600; ++i)
        levels.push_back(levelMessage("/klv640/1/level/1", i % 53));
    const std::string bundle = bundleIn(3 * 60 * 1000, levels);
    const QString levelAnswer = QStringLiteral("/klv640/%1_10001/level/1").arg(unit.address().toString());

    constexpr int Senders = 20;
    constexpr int BundlesEach = 20;
    constexpr int Batch = 5;
    int refusalsTold = 0;
    QElapsedTimer clock;
    clock.start();
    for (int sender = 0; sender < Senders; ++sender) {
        RawPeer peer;
        QVERIFY(peer.bind(QHostAddress(quint32(0x7F0000AA + sender)))); // 127.0.0.170 and on
        for (int sent = 0; sent < BundlesEach; sent += Batch) {
            for (int i = 0; i < Batch; ++i)
                peer.send(bundle);
            // Its answer comes once every bundle before it was taken or refused.
            peer.send(osc::encodeMessage("/klv640/1/level/1", {}));
            const QStringList replies = peer.repliesUntil(levelAnswer);
            QVERIFY2(!replies.isEmpty(), service.log().right(2000).constData());
            for (const QString &reply : replies) {
                if (!reply.startsWith(QStringLiteral("/klv640/error ")))
                    continue;
                QVERIFY2(reply.contains(QStringLiteral("bundle dated ahead refused")), qPrintable(reply));
                ++refusalsTold;
            }
        }
        QVERIFY2(service.metrics().error.isEmpty(), "GET /metrics did not answer");
        QVERIFY2(clock.elapsed() < 120000, "too slow");
    }

    QVERIFY2(residentWithin(service.pid(), 100 * 1024 * 1024), qPrintable(QString::number(residentBytes(service.pid()))));
    QVERIFY(refusalsTold > 0);
    const Exposition metrics = service.metrics();
    QVERIFY2(metrics.error.isEmpty(), qPrintable(metrics.error));
    const double held = metrics.value("klv640_osc_held_bundles").value_or(-1);
    const double refused = metrics.value("klv640_osc_packets_total", {{"result", "over_limit"}}).value_or(-1);
    QVERIFY2(held > 0 && held <= 1024, qPrintable(QString::number(held)));
    // Every bundle held, refused, or (where the system gives a small receive buffer) dropped.
    const double dropped = metrics.value("klv640_osc_dropped_datagrams_total").value_or(-1);
    QCOMPARE(held + refused + dropped, double(Senders * BundlesEach));
    QCOMPARE(metrics.value("klv640_osc_bundles_held_total"), std::optional(held));
    QCOMPARE(metrics.value("klv640_osc_held_bytes"), std::optional(held * double(bundle.size())));
    QVERIFY(held * double(bundle.size()) <= 4 * 1024 * 1024);
    QCOMPARE(metrics.value("klv640_osc_messages_total", {{"result", "not_applied"}}), std::optional(refused * 600));
    QCOMPARE(commandsReceived(unit.log()), QStringList());
    // The last sender, refused every time, is told of in a line or two, not one per bundle.
    const qsizetype lines = service.log().count("OSC over_limit from udp 127.0.0.189:");
    QVERIFY2(lines >= 1 && lines <= 3, service.log().right(3000).constData());
    QCOMPARE(service.stop(), 0);
}

// Bundles falling due together are done a slice at a time: the service answers meanwhile, and
// the unit ends at the last value.
void TestDaemonOsc::heldBundlesFallDueInTurns()
{
    SimProcess unit(QHostAddress(QStringLiteral("127.0.0.167")));
    QVERIFY(unit.start({"--pause", "0", "--levels", "0,0,0,0,0,0"}));
    Service service;
    QVERIFY(service.start({unit.address().toString()}));
    std::vector<std::string> levels;
    for (int i = 0; i < 599; ++i)
        levels.push_back(levelMessage("/klv640/1/level/1", i % 50));
    levels.push_back(levelMessage("/klv640/1/level/1", 51));
    const QString levelAnswer = QStringLiteral("/klv640/%1_10001/level/1").arg(unit.address().toString());
    constexpr int Senders = 8;
    constexpr int BundlesEach = 4;
    const std::string bundle = bundleIn(1500, levels);
    for (int sender = 0; sender < Senders; ++sender) {
        RawPeer peer;
        QVERIFY(peer.bind(QHostAddress(quint32(0x7F0000AA + sender))));
        for (int i = 0; i < BundlesEach; ++i)
            peer.send(bundle);
        peer.send(osc::encodeMessage("/klv640/1/level/1", {}));
        const QStringList replies = peer.repliesUntil(levelAnswer);
        QCOMPARE(replies.size(), 1);
    }
    QElapsedTimer clock;
    clock.start();
    Exposition metrics;
    do {
        metrics = service.metrics();
        QVERIFY2(metrics.error.isEmpty(), qPrintable(metrics.error));
        QVERIFY2(clock.elapsed() < 60000, "the held bundles were not done");
    } while (metrics.value("klv640_osc_held_bundles") != std::optional(0.0));
    QCOMPARE(metrics.value("klv640_osc_bundles_held_total"), std::optional(double(Senders * BundlesEach)));
    QCOMPARE(metrics.value("klv640_osc_messages_total", {{"result", "ok"}}),
             std::optional(double(Senders * BundlesEach * 600 + Senders)));
    QTRY_VERIFY_WITH_TIMEOUT(unit.log().contains("received \"m1=51"), 5000);
    QCOMPARE(commandsReceived(unit.log()).last(), QStringLiteral("m1=51"));
}

// A bundle is one packet however many messages it holds; datagrams the system drops while the
// service cannot read (stopped here, as a busy one would be) are counted.
void TestDaemonOsc::packetsMessagesAndDropsCounted()
{
    SimProcess unit(QHostAddress(QStringLiteral("127.0.0.167")));
    QVERIFY(unit.start({"--pause", "0", "--levels", "0,0,0,0,0,0"}));
    Service service;
    QVERIFY(service.start({unit.address().toString()}));
    RawPeer peer;
    QVERIFY(peer.bind());
    std::vector<std::string> levels;
    for (int channel = 1; channel <= 5; ++channel)
        levels.push_back(levelMessage(qPrintable(QStringLiteral("/klv640/1/level/%1").arg(channel)), 10 + channel));
    peer.send(bundleOf(0, 1, levels));
    QTRY_COMPARE_WITH_TIMEOUT(commandsReceived(unit.log()).size(), 5, 5000);
    Exposition metrics = service.metrics();
    QCOMPARE(metrics.value("klv640_osc_packets_total", {{"result", "ok"}}), std::optional(1.0));
    QCOMPARE(metrics.value("klv640_osc_messages_total", {{"result", "ok"}}), std::optional(5.0));
    QCOMPARE(metrics.value("klv640_osc_dropped_datagrams_total"), std::optional(0.0));

    // More than its receive buffer holds (8 MiB as the system counts, at most), each a datagram
    // that is no OSC.
    const std::string junk(60000, 'x');
    int sent = 0;
    {
        const Stopped stopped(service.pid());
        for (int i = 0; i < 400; ++i)
            sent += peer.socket.writeDatagram(junk.data(), qint64(junk.size()), ServiceAddress, OscPort) > 0 ? 1 : 0;
    }
    while (peer.socket.hasPendingDatagrams())
        peer.socket.receiveDatagram();
    peer.send(osc::encodeMessage("/klv640/1/level/1", {}));
    QVERIFY(!peer.repliesUntil(QStringLiteral("/klv640/%1_10001/level/1").arg(unit.address().toString()), 20000).isEmpty());
    metrics = service.metrics();
    const double dropped = metrics.value("klv640_osc_dropped_datagrams_total").value_or(-1);
    const double malformed = metrics.value("klv640_osc_packets_total", {{"result", "malformed"}}).value_or(-1);
    QVERIFY2(dropped > 0, qPrintable(QString::number(dropped)));
    QCOMPARE(dropped + malformed, double(sent));
    QVERIFY(service.log().contains("OSC datagrams dropped from udp: "));
}

// One address holds a bounded number of connections; those it has keep working.
void TestDaemonOsc::connectionsBoundedPerAddress()
{
    SimProcess unit(QHostAddress(QStringLiteral("127.0.0.167")));
    QVERIFY(unit.start({"--pause", "0"}));
    Service service;
    QVERIFY(service.start({unit.address().toString()}));
    std::vector<std::unique_ptr<QTcpSocket>> peers;
    for (int i = 0; i < 9; ++i) {
        peers.push_back(std::make_unique<QTcpSocket>());
        peers.back()->bind(QHostAddress(QStringLiteral("127.0.0.166")));
        peers.back()->connectToHost(ServiceAddress, OscPort);
        QVERIFY(peers.back()->waitForConnected(5000));
    }
    QTRY_COMPARE_WITH_TIMEOUT(peers.back()->state(), QAbstractSocket::UnconnectedState, 5000);
    QVERIFY(service.log().contains("connection refused: 8 connections from this address are open"));
    const std::string query = osc::slipEncode(osc::encodeMessage("/klv640/1/level/2", {}));
    for (int i = 0; i < 8; ++i) {
        QCOMPARE(peers[i]->state(), QAbstractSocket::ConnectedState);
        peers[i]->write(query.data(), qint64(query.size()));
        QVERIFY(QTest::qWaitFor([&] { return peers[i]->bytesAvailable() > 0; }, 5000));
    }
    // One closed, another may come once the service has seen it close.
    peers.front()->disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(peers.front()->state(), QAbstractSocket::UnconnectedState, 5000);
    const auto anotherAnswered = [&] {
        QTcpSocket another;
        another.bind(QHostAddress(QStringLiteral("127.0.0.166")));
        another.connectToHost(ServiceAddress, OscPort);
        if (!another.waitForConnected(5000))
            return false;
        another.write(query.data(), qint64(query.size()));
        // Answered or closed: either way the answer is known.
        static_cast<void>(QTest::qWaitFor(
            [&] { return another.bytesAvailable() > 0 || another.state() != QAbstractSocket::ConnectedState; }, 5000));
        return another.bytesAvailable() > 0;
    };
    QVERIFY(QTest::qWaitFor(anotherAnswered, 15000));
}

// A connection that says nothing is kept (a show controller waiting for its cue); one that
// begins a packet and never ends it is closed.
void TestDaemonOsc::quietConnectionKeptStalledPacketClosed()
{
    SimProcess unit(QHostAddress(QStringLiteral("127.0.0.167")));
    QVERIFY(unit.start({"--pause", "0"}));
    Service service;
    QVERIFY(service.start({unit.address().toString()}));
    QTcpSocket quiet;
    quiet.connectToHost(ServiceAddress, OscPort);
    QVERIFY(quiet.waitForConnected(5000));
    QTcpSocket stalled;
    stalled.connectToHost(ServiceAddress, OscPort);
    QVERIFY(stalled.waitForConnected(5000));
    const std::string query = osc::slipEncode(osc::encodeMessage("/klv640/1/level/2", {}));
    stalled.write(query.data(), 8);
    QTRY_COMPARE_WITH_TIMEOUT(stalled.state(), QAbstractSocket::UnconnectedState, 20000);
    QVERIFY(service.log().contains("connection closed: a packet begun was not whole within 10 s"));
    QCOMPARE(quiet.state(), QAbstractSocket::ConnectedState);
    quiet.write(query.data(), qint64(query.size()));
    QVERIFY(QTest::qWaitFor([&] { return quiet.bytesAvailable() > 0; }, 5000));
}

void TestDaemonOsc::endsCleanlyOnSigterm()
{
    SimProcess unit(QHostAddress(QStringLiteral("127.0.0.168")));
    QVERIFY(unit.start({"--pause", "0"}));
    Service service;
    QVERIFY(service.start({unit.address().toString()}));
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(service.stop(), 0);
    QVERIFY(clock.elapsed() < 2000);
    QVERIFY(service.log().contains("stopped"));
}

QTEST_GUILESS_MAIN(TestDaemonOsc)
#include "tst_daemonosc.moc"
