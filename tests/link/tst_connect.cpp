// Connecting a session to a unit as the window does: the full connect wait with events handled
// during it, the dump command, failures, reconnecting, and the response watchdog at its real
// timing. On the session, without a window: what it signals and what the unit receives.
#include "tests/support/sessionrig.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using protocol::LinkStatus;

namespace {

const char *const UnitAddress = "127.0.0.20";
// Nothing ever listens here.
const char *const SilentAddress = "127.0.0.21";

const QByteArray Dump = "dABC0<AZdd1";
const QList<int> DumpPositions = {0, 12, 17, 42, 52, 52};

// What the session showed each time its event loop turned during a connect.
struct Sample
{
    LinkStatus status;
    bool unitConnected;
};

} // namespace

class TestConnect : public QObject
{
    Q_OBJECT

private slots:
    void connectWaitsFullyThenAsksForTheState();
    void dumpDuringTheWaitIsApplied();
    void partialReplyIsDroppedOnConnect();
    void connectWhileConnectedClosesTheOldLink();
    void secondConnectInsideTheWait();
    void operatorMoveDuringTheWait();
    void unitDropsTheLinkInsideTheWait();
    void watchdogExpiresInsideTheWait();
    void realConnectWaitAndWatchdog();

private:
    // Connects while sampling the session every few milliseconds.
    QList<Sample> connectSampling(SessionRig &rig);
};

QList<Sample> TestConnect::connectSampling(SessionRig &rig)
{
    QList<Sample> samples;
    QTimer sampler;
    sampler.setInterval(5);
    connect(&sampler, &QTimer::timeout, &sampler,
            [&] { samples.append({rig.status(), rig.unit.isConnected()}); });
    sampler.start();
    rig.connectTo();
    sampler.stop();
    return samples;
}

void TestConnect::connectWaitsFullyThenAsksForTheState()
{
    SessionRig rig(UnitAddress);
    QVERIFY(rig.unit.listen());

    const QList<Sample> samples = connectSampling(rig);

    // "Connecting" all through the wait, also after the unit had accepted.
    QVERIFY(!samples.isEmpty());
    for (const Sample &sample : samples)
        QCOMPARE(sample.status, LinkStatus::Connecting);
    QVERIFY(samples.last().unitConnected);
    QCOMPARE(rig.status(), LinkStatus::Connected);
    QVERIFY(!rig.session.Timer1().isActive());
    QCOMPARE(std::chrono::milliseconds(rig.session.Timer1().intervalAsDuration()), SessionRig::Quick.watchdogAfterConnect);

    QVERIFY(rig.unit.waitForReceived("dump\r\n"));
    QVERIFY(rig.deliver(Dump));
    QCOMPARE(rig.levels(), DumpPositions);
    QCOMPARE(rig.mode(), protocol::Mode::Remote);
    QCOMPARE(rig.reply(), QStringLiteral("0<AZdd1"));
    // Connecting and the dump leave the controller state and the sent command alone.
    QVERIFY(rig.session.state().readyToSend());
    QVERIFY(!rig.session.state().updating());
    QCOMPARE(rig.sentCommand(), QStringLiteral("0"));
    QCOMPARE(rig.commandsSent, QByteArrayList{"dump\r\n"});

    // The dump command went out once, and nothing else: the next thing the unit hears is a level.
    rig.session.moveLevel(0, 1);
    QVERIFY(rig.unit.waitForReceived("m1=1\r\n"));
    QCOMPARE(rig.unit.received(), QByteArray("dump\r\nm1=1\r\n"));
    QCOMPARE(rig.unit.connectionCount(), 1);
    QCOMPARE(rig.prompts.messages, QStringList());
}

void TestConnect::dumpDuringTheWaitIsApplied()
{
    SessionRig rig(UnitAddress);
    QVERIFY(rig.unit.listen());
    connect(&rig.unit, &FakeUnit::connectionAccepted, &rig.unit, [&] { rig.unit.send(Dump); });
    std::optional<LinkStatus> statusWhenApplied;
    connect(&rig.session, &UnitSession::stateDumpApplied, &rig.unit, [&] { statusWhenApplied = rig.status(); });

    rig.connectTo();

    QCOMPARE(statusWhenApplied, std::optional(LinkStatus::Connecting));
    QCOMPARE(rig.levels(), DumpPositions);
    QCOMPARE(rig.mode(), protocol::Mode::Remote);
    QCOMPARE(rig.status(), LinkStatus::Connected);
}

void TestConnect::partialReplyIsDroppedOnConnect()
{
    SessionRig rig(UnitAddress);
    QVERIFY(rig.unit.listen());
    connect(&rig.unit, &FakeUnit::connectionAccepted, &rig.unit, [&] { rig.unit.send("dABC"); });
    std::string bufferDuringTheWait;
    connect(&rig.session.sockMain(), &ClientSocket::dataArrival, &rig.unit,
            [&] { bufferDuringTheWait = rig.session.state().rxBuffer(); });

    rig.connectTo();

    QCOMPARE(bufferDuringTheWait, std::string("dABC"));
    QCOMPARE(rig.status(), LinkStatus::Connected);
    QVERIFY(rig.session.state().rxBuffer().empty());
    // The rest of that dump is no dump on its own.
    QVERIFY(rig.deliver("0<AZdd1"));
    QCOMPARE(rig.levels(), QList<int>(6, 52));
    QCOMPARE(rig.mode(), std::optional<protocol::Mode>());
    QVERIFY(rig.session.state().rxBuffer().empty());
}

void TestConnect::connectWhileConnectedClosesTheOldLink()
{
    SessionRig rig(UnitAddress);
    QVERIFY(rig.connectUnit(Dump));
    QVERIFY(rig.deliver("dAB"));
    QCOMPARE(rig.session.state().rxBuffer(), std::string("dAB"));

    // Pressed again with the unit no longer accepting: the old link is closed all the same.
    rig.unit.stopListening();
    rig.connectTo();
    QCOMPARE(rig.status(), LinkStatus::ConnectFailed);
    QTRY_VERIFY(!rig.unit.isConnected());
    QCOMPARE(rig.session.state().rxBuffer(), std::string("dAB"));

    // And with the unit accepting: a new link, a fresh buffer, and the dump asked for on it.
    QVERIFY(rig.unit.listen());
    rig.connectTo();
    QCOMPARE(rig.status(), LinkStatus::Connected);
    QVERIFY(rig.unit.waitForReceived("dump\r\n"));
    QCOMPARE(rig.unit.received(), QByteArray("dump\r\n"));
    QCOMPARE(rig.unit.connectionCount(), 2);
    QVERIFY(rig.session.state().rxBuffer().empty());
    // Reconnecting is no start-up: the faders keep what the unit last reported.
    QCOMPARE(rig.levels(), DumpPositions);
    QCOMPARE(rig.prompts.messages, QStringList());
}

void TestConnect::secondConnectInsideTheWait()
{
    SessionRig rig(UnitAddress);
    QVERIFY(rig.unit.listen());
    // The second press comes once the first has connected, still inside its wait.
    int presses = 0;
    connect(&rig.unit, &FakeUnit::connectionAccepted, &rig.unit, [&] {
        if (++presses == 1)
            QTimer::singleShot(0, &rig.unit, [&] { rig.connectTo(); });
    });

    rig.connectTo();

    // Both runs found the link up: two dump commands, both on the second connection.
    QCOMPARE(rig.unit.connectionCount(), 2);
    QCOMPARE(rig.status(), LinkStatus::Connected);
    QVERIFY(rig.unit.waitForReceived("dump\r\ndump\r\n"));
    QCOMPARE(rig.unit.received(), QByteArray("dump\r\ndump\r\n"));
    QCOMPARE(rig.prompts.messages, QStringList());
}

void TestConnect::operatorMoveDuringTheWait()
{
    SessionRig rig(UnitAddress);
    std::optional<LinkStatus> statusAtTheMessage;
    rig.prompts.onMessage = [&](const QString &) { statusAtTheMessage = rig.status(); };
    // The operator moves a fader once the wait has begun, while it goes on.
    connect(&rig.session.shown(), &ShownState::linkStatusChanged, &rig.unit, [&](LinkStatus status) {
        if (status == LinkStatus::Connecting)
            QTimer::singleShot(0, &rig.unit, [&] { rig.session.moveLevel(2, 40); });
    });

    rig.connectTo(QString::fromLatin1(SilentAddress));

    QCOMPARE(rig.prompts.messages, QStringList{SessionRig::PleaseConnect});
    QCOMPARE(statusAtTheMessage, std::optional(LinkStatus::Connecting));
    QCOMPARE(rig.levels().at(2), 40);
    QCOMPARE(rig.commandsSent, QByteArrayList());
    QCOMPARE(rig.status(), LinkStatus::ConnectFailed);
}

void TestConnect::unitDropsTheLinkInsideTheWait()
{
    SessionRig rig(UnitAddress);
    QVERIFY(rig.connectUnit(Dump));
    // A command of the old link is outstanding when Connect is pressed again.
    rig.session.moveLevel(0, 5);
    QVERIFY(rig.unit.waitForReceived("m1=5\r\n"));
    QVERIFY(rig.session.Timer1().isActive());
    // The unit takes the new connection and drops it at once, well inside the wait.
    connect(&rig.unit, &FakeUnit::connectionAccepted, &rig.unit, [&] { rig.unit.dropConnection(); });
    QSignalSpy lost(&rig.session.sockMain(), &ClientSocket::connectionLost);

    const QList<Sample> samples = connectSampling(rig);

    // The link was up for a moment; the wait still reads "Connecting" and ends as a failed one.
    QCOMPARE(lost.count(), 1);
    QVERIFY(!samples.isEmpty());
    for (const Sample &sample : samples)
        QCOMPARE(sample.status, LinkStatus::Connecting);
    QCOMPARE(rig.status(), LinkStatus::ConnectFailed);
    QCOMPARE(rig.prompts.messages, QStringList());
    // Nothing can answer the old command now.
    QVERIFY(!rig.session.Timer1().isActive());
    QVERIFY(rig.session.state().readyToSend());
}

void TestConnect::watchdogExpiresInsideTheWait()
{
    // The watchdog, restarted by an unanswered command, runs out while Connect waits.
    const LinkTiming timing{std::chrono::milliseconds(800), std::chrono::milliseconds(300)};
    SessionRig rig(UnitAddress, timing);
    QVERIFY(rig.connectUnit(Dump));
    rig.session.moveLevel(0, 5);
    QVERIFY(rig.unit.waitForReceived("m1=5\r\n"));
    QVERIFY(rig.session.Timer1().isActive());

    struct AtTheMessage
    {
        LinkStatus status;
        bool readyToSend;
        bool timerActive;
        bool unitConnected;
    } atTheMessage{};
    rig.prompts.onMessage = [&](const QString &) {
        atTheMessage = {rig.status(), rig.session.state().readyToSend(), rig.session.Timer1().isActive(),
                        // The new link has been dropped by the expiry, as the unit sees it.
                        !QTest::qWaitFor([&] { return !rig.unit.isConnected(); }, 5000)};
    };

    rig.connectTo();

    QCOMPARE(rig.prompts.messages, QStringList{SessionRig::LostLink});
    QCOMPARE(atTheMessage.status, LinkStatus::NotConnected);
    QVERIFY(!atTheMessage.readyToSend);
    QVERIFY(!atTheMessage.timerActive);
    QVERIFY(!atTheMessage.unitConnected);
    QCOMPARE(rig.unit.connectionCount(), 2);
    QCOMPARE(rig.status(), LinkStatus::ConnectFailed);
    QVERIFY(rig.session.state().readyToSend());
    QCOMPARE(rig.unit.received(), QByteArray("m1=5\r\n"));
}

void TestConnect::realConnectWaitAndWatchdog()
{
    SessionRig rig(UnitAddress, LinkTiming{});
    QVERIFY(rig.unit.listen());

    QElapsedTimer clock;
    clock.start();
    const QList<Sample> samples = connectSampling(rig);
    // The wait runs its full length although the unit accepted at once.
    QVERIFY(clock.elapsed() >= 2000);
    for (const Sample &sample : samples)
        QCOMPARE(sample.status, LinkStatus::Connecting);
    QVERIFY(samples.last().unitConnected);
    QCOMPARE(rig.status(), LinkStatus::Connected);
    QVERIFY(rig.unit.waitForReceived("dump\r\n"));
    QVERIFY(rig.deliver(Dump));

    QCOMPARE(rig.session.Timer1().interval(), 2000);
    rig.session.moveLevel(4, 20);
    QVERIFY(rig.unit.waitForReceived("m5=20\r\n"));
    QVERIFY(rig.session.Timer1().isActive());
    QTRY_COMPARE_WITH_TIMEOUT(rig.prompts.messages, QStringList{SessionRig::LostLink}, 10000);
    QCOMPARE(rig.status(), LinkStatus::NotConnected);
    QVERIFY(rig.session.state().readyToSend());
    QTRY_VERIFY(!rig.unit.isConnected());
}

QTEST_MAIN(TestConnect)
#include "tst_connect.moc"
