// A unit port on its own: controllers as bare TCP clients, the service's link to a klv640-sim.
#include "link/protocol/commands.h"
#include "platform/unacknowledgedbytes.h"
#include "room/unitlink.h"
#include "tests/sim/rawcontroller.h"
#include "tests/sim/simprocess.h"
#include "tests/support/updatefiles.h"
#include "unitport/unitport.h"

#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QHostAddress UnitAddress(QStringLiteral("127.0.28.1"));
// The sim's start: levels 12,18,24,30,36,6, Remote.
const QByteArray StartDump = QByteArrayLiteral("d000<BHNT61");

// A unit, the service's link to it and the unit's port, all on this test's event loop.
class PortRig
{
public:
    bool start(const QStringList &simSwitches = {}, UnitPortLimits limits = {})
    {
        if (!sim.start(QStringList{QStringLiteral("--pause"), QStringLiteral("5")} + simSwitches))
            return false;
        ShowUnit unit;
        unit.name = QStringLiteral("Stage");
        unit.host = sim.address().toString();
        LinkKeeping keeping;
        keeping.poll = std::chrono::minutes(10);
        keeping.firstRetry = std::chrono::milliseconds(100);
        keeping.longestRetry = std::chrono::milliseconds(200);
        link = std::make_unique<UnitLink>(unit, keeping);
        link->start();
        if (!QTest::qWaitFor([this] { return link->isUp(); }, 10000))
            return false;
        port = std::make_unique<UnitPort>(*link, UnitPort::SenderCheck{}, limits);
        return port->listen(sim.address(), 0).isEmpty();
    }

    bool connect(RawController &controller) { return controller.connectTo(sim.address(), port->port()); }

    SimProcess sim{UnitAddress};
    std::unique_ptr<UnitLink> link;
    std::unique_ptr<UnitPort> port;
};

QByteArray dumpOf(const std::array<int, 6> &positions, char mode)
{
    QByteArray dump = "d000";
    for (int position : positions)
        dump += char('0' + position);
    return dump + mode;
}

// Asks for the state and waits for it: every reply before it has come by then.
bool settle(RawController &controller)
{
    const qsizetype before = controller.received().size();
    controller.send("dump\r\n");
    return controller.waitForReceivedSize(before + 11);
}

} // namespace

class TestUnitPort : public QObject
{
    Q_OBJECT

private slots:
    void commandsAnsweredAsTheUnitWould();
    void changesReachEveryOtherController();
    void garbageNeverReachesTheUnit();
    void controllerGoneMidCommand_data();
    void controllerGoneMidCommand();
    void updatePassedOnAtTheUnitsPace();
    void controllerThatStopsReadingIsClosed();
    void halfACommandIsNotWaitedForForever();
    void unitGoneClosesEveryController();
};

void TestUnitPort::commandsAnsweredAsTheUnitWould()
{
    PortRig rig;
    QVERIFY(rig.start());
    RawController controller;
    QVERIFY(rig.connect(controller));

    controller.send("dump\r\n");
    QVERIFY(controller.waitForReceivedSize(11));
    QCOMPARE(controller.received(), StartDump);
    controller.clearReceived();

    controller.send("m3=20\r\n");
    QVERIFY(controller.waitForReceived("X"));
    QVERIFY(rig.sim.waitForLog("received \"m3=20\\r\\n\": channel 3 to 20"));
    controller.send("s=0\r\n");
    QVERIFY(controller.waitForReceivedSize(2));
    QVERIFY(rig.sim.waitForLog("received \"s=0\\r\\n\": mode Local"));
    QCOMPARE(controller.received(), QByteArray("XX"));
    controller.clearReceived();

    // Refused in Local: answered as the unit answers every command, then told the level the
    // unit kept, unasked.
    controller.send("m2=5\r\n");
    QVERIFY(controller.waitForReceivedSize(1 + 11));
    QCOMPARE(controller.received(), "X" + dumpOf({12, 18, 20, 30, 36, 6}, '0'));
    QCOMPARE(commandsReceived(rig.sim.log()), (QStringList{"m3=20", "s=0"}));
    QCOMPARE(rig.port->controllerCount(), 1);
}

void TestUnitPort::changesReachEveryOtherController()
{
    PortRig rig;
    QVERIFY(rig.start());
    RawController mover, watcher;
    QVERIFY(rig.connect(mover));
    QVERIFY(rig.connect(watcher));
    QVERIFY(settle(mover));
    QVERIFY(settle(watcher));
    mover.clearReceived();
    watcher.clearReceived();

    // The one that moved gets its "X" alone; the other the unit's state, unasked.
    mover.send("m1=40\r\n");
    const QByteArray moved = dumpOf({40, 18, 24, 30, 36, 6}, '1');
    QVERIFY(watcher.waitForReceived(moved));
    QCOMPARE(watcher.received(), moved);
    QVERIFY(settle(mover));
    QCOMPARE(mover.received(), "X" + moved);
    mover.clearReceived();
    watcher.clearReceived();

    // Another front end of the service (OSC, the web page, a scene): both are told.
    QVERIFY(rig.link->setLevel(5, 3).isEmpty());
    const QByteArray set = dumpOf({40, 18, 24, 30, 36, 3}, '1');
    QVERIFY(mover.waitForReceived(set));
    QVERIFY(watcher.waitForReceived(set));
    mover.clearReceived();
    watcher.clearReceived();

    // The unit's own mode report, as it came; nothing more follows it.
    rig.sim.pressFrontPanel();
    QVERIFY(mover.waitForReceived("s=0"));
    QVERIFY(watcher.waitForReceived("s=0"));
    QVERIFY(settle(watcher));
    QCOMPARE(watcher.received(), "s=0" + dumpOf({40, 18, 24, 30, 36, 3}, '0'));
}

void TestUnitPort::garbageNeverReachesTheUnit()
{
    PortRig rig;
    QVERIFY(rig.start());
    RawController controller;
    QVERIFY(rig.connect(controller));
    controller.send("hello\r\nm9=1\r\nm1=05\r\nS=1\r\n" + QByteArray(300, 'z') + "\r\n" + QByteArray(3, '\0')
                    + "\r\nm4=7\r\n");
    QVERIFY(controller.waitForReceived("X"));
    QVERIFY(settle(controller));
    QCOMPARE(controller.received(), "X" + dumpOf({12, 18, 24, 7, 36, 6}, '1'));
    QCOMPARE(commandsReceived(rig.sim.log()), QStringList{"m4=7"});
    QVERIFY2(!rig.sim.log().contains("skipped"), rig.sim.log().constData());
}

void TestUnitPort::controllerGoneMidCommand_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QStringList>("reached");
    QTest::newRow("half a command") << QByteArray("m2=3") << QStringList{};
    QTest::newRow("a whole one") << QByteArray("m2=4\r\n") << QStringList{"m2=4"};
    QTest::newRow("a whole one and half the next") << QByteArray("m2=4\r\nm5=1") << QStringList{"m2=4"};
}

void TestUnitPort::controllerGoneMidCommand()
{
    QFETCH(QByteArray, sent);
    QFETCH(QStringList, reached);
    PortRig rig;
    QVERIFY(rig.start());
    {
        RawController leaving;
        QVERIFY(rig.connect(leaving));
        leaving.send(sent);
        leaving.disconnectFromUnit();
    }
    QTRY_COMPARE(rig.port->controllerCount(), 0);
    // Whatever reached the unit did so before the next controller's command.
    RawController next;
    QVERIFY(rig.connect(next));
    next.send("m6=9\r\n");
    QVERIFY(rig.sim.waitForLog("received \"m6=9\\r\\n\""));
    QCOMPARE(commandsReceived(rig.sim.log()), reached + QStringList{"m6=9"});
}

void TestUnitPort::updatePassedOnAtTheUnitsPace()
{
    QTemporaryDir dir;
    const QString saved = dir.filePath(QStringLiteral("update.hex"));
    PortRig rig;
    // A slow unit: 32 KiB/s through a small receive buffer.
    QVERIFY(rig.start({QStringLiteral("--read-rate"), QStringLiteral("32768"), QStringLiteral("--receive-buffer"),
                       QStringLiteral("4096"), QStringLiteral("--save-update"), saved}));
    QByteArrayList records = updatefiles::recordLinesOf(3000, 16);
    records << updatefiles::recordLine(0, 1, {});
    const QByteArray update = updatefiles::expectedTransfer(updatefiles::SourceHeader, records);
    qint64 relayed = 0;
    QObject::connect(&rig.link->session(), &UnitSession::commandSent, &rig.sim,
                     [&relayed](const QByteArray &bytes, CommandKind kind) {
                         if (kind == CommandKind::UpdateFrames)
                             relayed += bytes.size();
                     });

    RawController sender, other;
    QVERIFY(rig.connect(sender));
    QVERIFY(rig.connect(other));
    QVERIFY(settle(other));
    other.clearReceived();
    sender.send(update);
    // Another controller's command waits for the update to be over.
    other.send("m1=2\r\n");

    // What the sender counts as taken never runs far ahead of what the unit's host has taken.
    const qint64 slack = 2 * (8 * 1024 + 16 * 1024) + 4096;
    qint64 worstLead = 0;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &look, [&] {
        QTcpSocket &socket = sender.socket();
        const qint64 senderTaken
            = update.size() - socket.bytesToWrite() - unacknowledgedBytes(socket.socketDescriptor()).value_or(0);
        const qint64 unitTaken = relayed - rig.link->session().undeliveredBytes();
        worstLead = std::max(worstLead, senderTaken - unitTaken);
    });
    look.start(5);
    QVERIFY(rig.sim.waitForLog("update written as Intel HEX", 30000));
    look.stop();
    QVERIFY2(worstLead <= slack, qPrintable(QStringLiteral("ran %1 bytes ahead").arg(worstLead)));
    QCOMPARE(relayed, update.size());

    QFile hex(saved);
    QVERIFY(hex.open(QIODevice::ReadOnly));
    QCOMPARE(hex.readAll(), records.join("\r\n") + "\r\n");
    QVERIFY(other.waitForReceived("X"));
    const QByteArray log = rig.sim.log();
    QVERIFY(log.indexOf("received \"m1=2\\r\\n\"") > log.indexOf("update received"));
}

void TestUnitPort::controllerThatStopsReadingIsClosed()
{
    UnitPortLimits limits;
    limits.unsentBytes = 2048;
    limits.quietTime = std::chrono::milliseconds(0);
    limits.writePause = std::chrono::milliseconds(0);
    PortRig rig;
    QVERIFY(rig.start({QStringLiteral("--pause"), QStringLiteral("0")}, limits));

    // Takes nothing off its connection, whose receive buffer is as small as the system gives:
    // asked for before the connection is made, so that no larger window is ever announced.
    const int stalled = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(stalled >= 0);
    const auto closeStalled = qScopeGuard([stalled] { ::close(stalled); });
    const int smallest = 1;
    QCOMPARE(::setsockopt(stalled, SOL_SOCKET, SO_RCVBUF, &smallest, sizeof smallest), 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(rig.port->port());
    to.sin_addr.s_addr = htonl(rig.sim.address().toIPv4Address());
    QCOMPARE(::connect(stalled, reinterpret_cast<const sockaddr *>(&to), sizeof to), 0);
    QTRY_COMPARE(rig.port->controllerCount(), 1);
    RawController mover;
    QVERIFY(rig.connect(mover));

    // Every move is a change the stalled controller is told of; the mover goes on regardless.
    constexpr int Batch = 40;
    for (int batch = 0; batch < 200 && rig.port->controllerCount() == 2; ++batch) {
        QByteArray moves;
        for (int i = 0; i < Batch; ++i)
            moves += QByteArray::fromStdString(protocol::levelCommand(0, i % 2 == 0 ? 10 : 11));
        const qsizetype before = mover.received().size();
        mover.send(moves);
        QVERIFY(mover.waitForReceivedSize(before + Batch));
    }
    QCOMPARE(rig.port->controllerCount(), 1);
    QVERIFY(rig.sim.log().count("received \"m1=1") > Batch);
    QVERIFY(settle(mover));
    QVERIFY(mover.isConnected());
}

void TestUnitPort::halfACommandIsNotWaitedForForever()
{
    UnitPortLimits limits;
    limits.partialCommand = std::chrono::milliseconds(300);
    PortRig rig;
    QVERIFY(rig.start({}, limits));
    RawController idle, halfway;
    QVERIFY(rig.connect(idle));
    QVERIFY(rig.connect(halfway));
    halfway.send("m1=");
    QVERIFY(halfway.waitForDisconnected());
    // A controller that waits with nothing begun is kept, as a window stays all evening.
    QCOMPARE(rig.port->controllerCount(), 1);
    QVERIFY(settle(idle));
    QCOMPARE(commandsReceived(rig.sim.log()), QStringList{});
}

void TestUnitPort::unitGoneClosesEveryController()
{
    PortRig rig;
    QVERIFY(rig.start());
    RawController first, second;
    QVERIFY(rig.connect(first));
    QVERIFY(rig.connect(second));
    QVERIFY(settle(first));

    QCOMPARE(rig.sim.stop(), 0);
    QVERIFY(first.waitForDisconnected());
    QVERIFY(second.waitForDisconnected());
    QCOMPARE(rig.port->controllerCount(), 0);
    // While it is away, as if nobody were there.
    RawController meanwhile;
    if (meanwhile.connectTo(rig.sim.address(), rig.port->port()))
        QVERIFY(meanwhile.waitForDisconnected());

    QVERIFY(rig.sim.start({QStringLiteral("--pause"), QStringLiteral("5")}));
    QTRY_VERIFY_WITH_TIMEOUT(rig.link->isUp(), 10000);
    RawController back;
    QVERIFY(rig.connect(back));
    QVERIFY(settle(back));
    QCOMPARE(back.received(), StartDump);
}

QTEST_GUILESS_MAIN(TestUnitPort)
#include "tst_unitport.moc"
