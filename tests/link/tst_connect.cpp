// Connecting the window to a unit: the full connect wait with the window alive during it,
// the dump command, failures, reconnecting, and the response watchdog at its real timing.
#include "tests/support/mixerrig.h"

#include "app/fader.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

const char *const UnitAddress = "127.0.0.20";
// Nothing ever listens here.
const char *const SilentAddress = "127.0.0.21";

const QByteArray Dump = "dABC0<AZdd1";
const QList<int> DumpPositions = {0, 12, 17, 42, 52, 52};

// What the window showed each time its event loop turned during a Connect press.
struct Sample
{
    QString label3;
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
    // Presses Connect while sampling the window every few milliseconds.
    QList<Sample> pressConnectSampling(MixerRig &rig);
};

QList<Sample> TestConnect::pressConnectSampling(MixerRig &rig)
{
    QList<Sample> samples;
    QTimer sampler;
    sampler.setInterval(5);
    connect(&sampler, &QTimer::timeout, &sampler,
            [&] { samples.append({rig.window.Label3->text(), rig.unit.isConnected()}); });
    sampler.start();
    rig.pressConnect();
    sampler.stop();
    return samples;
}

void TestConnect::connectWaitsFullyThenAsksForTheState()
{
    MixerRig rig(UnitAddress);
    QVERIFY(rig.unit.listen());
    rig.fader(3)->setEnabled(false);

    const QList<Sample> samples = pressConnectSampling(rig);

    // "Connecting" all through the wait, also after the unit had accepted.
    QVERIFY(!samples.isEmpty());
    for (const Sample &sample : samples)
        QCOMPARE(sample.label3, QStringLiteral("Connecting"));
    QVERIFY(samples.last().unitConnected);
    QCOMPARE(rig.window.Label3->text(), QStringLiteral("Connected"));
    for (const Fader *fader : rig.window.Slider1)
        QVERIFY(fader->isEnabled());
    QVERIFY(!rig.window.Timer1.isActive());
    QCOMPARE(std::chrono::milliseconds(rig.window.Timer1.intervalAsDuration()), MixerRig::Quick.watchdogAfterConnect);

    QVERIFY(rig.unit.waitForReceived("dump\r\n"));
    QVERIFY(rig.deliver(Dump));
    QCOMPARE(rig.positions(), DumpPositions);
    QCOMPARE(rig.shownMode(), QStringLiteral("Remote"));
    QCOMPARE(rig.window.Text2->text(), QStringLiteral("0<AZdd1"));
    // Connecting and the dump leave the controller state and the sent-command display alone.
    QVERIFY(rig.window.state().readyToSend());
    QVERIFY(!rig.window.state().updating());
    QCOMPARE(rig.window.Text1->text(), QStringLiteral("0"));

    // The dump command went out once, and nothing else: the next thing the unit hears is a level.
    rig.move(0, 1);
    QVERIFY(rig.unit.waitForReceived("m1=1\r\n"));
    QCOMPARE(rig.unit.received(), QByteArray("dump\r\nm1=1\r\n"));
    QCOMPARE(rig.unit.connectionCount(), 1);
    QCOMPARE(rig.prompts.messages, QStringList());
}

void TestConnect::dumpDuringTheWaitIsApplied()
{
    MixerRig rig(UnitAddress);
    QVERIFY(rig.unit.listen());
    connect(&rig.unit, &FakeUnit::connectionAccepted, &rig.unit, [&] { rig.unit.send(Dump); });
    QString label3WhenApplied;
    connect(rig.window.Text2, &QLineEdit::textChanged, rig.window.Text2,
            [&] { label3WhenApplied = rig.window.Label3->text(); });

    rig.pressConnect();

    QCOMPARE(label3WhenApplied, QStringLiteral("Connecting"));
    QCOMPARE(rig.positions(), DumpPositions);
    QCOMPARE(rig.shownMode(), QStringLiteral("Remote"));
    QCOMPARE(rig.window.Label3->text(), QStringLiteral("Connected"));
}

void TestConnect::partialReplyIsDroppedOnConnect()
{
    MixerRig rig(UnitAddress);
    QVERIFY(rig.unit.listen());
    connect(&rig.unit, &FakeUnit::connectionAccepted, &rig.unit, [&] { rig.unit.send("dABC"); });
    std::string bufferDuringTheWait;
    connect(&rig.window.sockMain, &ClientSocket::dataArrival, &rig.unit,
            [&] { bufferDuringTheWait = rig.window.state().rxBuffer(); });

    rig.pressConnect();

    QCOMPARE(bufferDuringTheWait, std::string("dABC"));
    QCOMPARE(rig.window.Label3->text(), QStringLiteral("Connected"));
    QVERIFY(rig.window.state().rxBuffer().empty());
    // The rest of that dump is no dump on its own.
    QVERIFY(rig.deliver("0<AZdd1"));
    QCOMPARE(rig.positions(), QList<int>(6, 52));
    QCOMPARE(rig.shownMode(), QStringLiteral("unknown"));
    QVERIFY(rig.window.state().rxBuffer().empty());
}

void TestConnect::connectWhileConnectedClosesTheOldLink()
{
    MixerRig rig(UnitAddress);
    QVERIFY(rig.connectUnit(Dump));
    QVERIFY(rig.deliver("dAB"));
    QCOMPARE(rig.window.state().rxBuffer(), std::string("dAB"));

    // Pressed again with the unit no longer accepting: the old link is closed all the same.
    rig.unit.stopListening();
    rig.pressConnect();
    QCOMPARE(rig.window.Label3->text(), QStringLiteral("Not connected"));
    QTRY_VERIFY(!rig.unit.isConnected());
    QCOMPARE(rig.window.state().rxBuffer(), std::string("dAB"));

    // And with the unit accepting: a new link, a fresh buffer, and the dump asked for on it.
    QVERIFY(rig.unit.listen());
    rig.pressConnect();
    QCOMPARE(rig.window.Label3->text(), QStringLiteral("Connected"));
    QVERIFY(rig.unit.waitForReceived("dump\r\n"));
    QCOMPARE(rig.unit.received(), QByteArray("dump\r\n"));
    QCOMPARE(rig.unit.connectionCount(), 2);
    QVERIFY(rig.window.state().rxBuffer().empty());
    // Reconnecting is no start-up: the faders keep what the unit last reported.
    QCOMPARE(rig.positions(), DumpPositions);
    QCOMPARE(rig.prompts.messages, QStringList());
}

void TestConnect::secondConnectInsideTheWait()
{
    MixerRig rig(UnitAddress);
    QVERIFY(rig.unit.listen());
    // The second press comes once the first has connected, still inside its wait.
    int presses = 0;
    connect(&rig.unit, &FakeUnit::connectionAccepted, &rig.unit, [&] {
        if (++presses == 1)
            QTimer::singleShot(0, rig.window.cmdConnect, [&] { rig.window.cmdConnect->click(); });
    });

    rig.pressConnect();

    // Both runs found the link up: two dump commands, both on the second connection.
    QCOMPARE(rig.unit.connectionCount(), 2);
    QCOMPARE(rig.window.Label3->text(), QStringLiteral("Connected"));
    QVERIFY(rig.unit.waitForReceived("dump\r\ndump\r\n"));
    QCOMPARE(rig.unit.received(), QByteArray("dump\r\ndump\r\n"));
    QCOMPARE(rig.prompts.messages, QStringList());
}

void TestConnect::operatorMoveDuringTheWait()
{
    MixerRig rig(UnitAddress);
    QString label3AtTheMessage;
    rig.prompts.onMessage = [&](const QString &) { label3AtTheMessage = rig.window.Label3->text(); };
    QTimer::singleShot(10, rig.fader(2), [&] { rig.move(2, 40); });

    rig.pressConnect(QString::fromLatin1(SilentAddress));

    QCOMPARE(rig.prompts.messages, QStringList{MixerRig::PleaseConnect});
    QCOMPARE(label3AtTheMessage, QStringLiteral("Connecting"));
    QCOMPARE(rig.fader(2)->text(), QStringLiteral("-28"));
    QCOMPARE(rig.window.Label3->text(), QStringLiteral("Not connected"));
}

void TestConnect::unitDropsTheLinkInsideTheWait()
{
    MixerRig rig(UnitAddress);
    QVERIFY(rig.connectUnit(Dump));
    // A command of the old link is outstanding when Connect is pressed again.
    rig.move(0, 5);
    QVERIFY(rig.unit.waitForReceived("m1=5\r\n"));
    QVERIFY(rig.window.Timer1.isActive());
    // The unit takes the new connection and drops it at once, well inside the wait.
    connect(&rig.unit, &FakeUnit::connectionAccepted, &rig.unit, [&] { rig.unit.dropConnection(); });
    QSignalSpy lost(&rig.window.sockMain, &ClientSocket::connectionLost);

    const QList<Sample> samples = pressConnectSampling(rig);

    // The link was up for a moment; the wait still reads "Connecting" and ends as a failed one.
    QCOMPARE(lost.count(), 1);
    QVERIFY(!samples.isEmpty());
    for (const Sample &sample : samples)
        QCOMPARE(sample.label3, QStringLiteral("Connecting"));
    QCOMPARE(rig.window.Label3->text(), QStringLiteral("Not connected"));
    QCOMPARE(rig.prompts.messages, QStringList());
    // Nothing can answer the old command now.
    QVERIFY(!rig.window.Timer1.isActive());
    QVERIFY(rig.window.state().readyToSend());
}

void TestConnect::watchdogExpiresInsideTheWait()
{
    // The watchdog, restarted by an unanswered command, runs out while Connect waits.
    const LinkTiming timing{std::chrono::milliseconds(800), std::chrono::milliseconds(300)};
    MixerRig rig(UnitAddress, timing);
    QVERIFY(rig.connectUnit(Dump));
    rig.move(0, 5);
    QVERIFY(rig.unit.waitForReceived("m1=5\r\n"));
    QVERIFY(rig.window.Timer1.isActive());

    struct AtTheMessage
    {
        QString label3;
        bool readyToSend;
        bool timerActive;
        bool unitConnected;
    } atTheMessage{};
    rig.prompts.onMessage = [&](const QString &) {
        atTheMessage = {rig.window.Label3->text(), rig.window.state().readyToSend(), rig.window.Timer1.isActive(),
                        // The new link has been dropped by the expiry, as the unit sees it.
                        !QTest::qWaitFor([&] { return !rig.unit.isConnected(); }, 5000)};
    };

    rig.pressConnect();

    QCOMPARE(rig.prompts.messages, QStringList{MixerRig::LostLink});
    QCOMPARE(atTheMessage.label3, QStringLiteral("Not Connected"));
    QVERIFY(!atTheMessage.readyToSend);
    QVERIFY(!atTheMessage.timerActive);
    QVERIFY(!atTheMessage.unitConnected);
    QCOMPARE(rig.unit.connectionCount(), 2);
    QCOMPARE(rig.window.Label3->text(), QStringLiteral("Not connected"));
    QVERIFY(rig.window.state().readyToSend());
    QCOMPARE(rig.unit.received(), QByteArray("m1=5\r\n"));
}

void TestConnect::realConnectWaitAndWatchdog()
{
    MixerRig rig(UnitAddress, LinkTiming{});
    QVERIFY(rig.unit.listen());

    QElapsedTimer clock;
    clock.start();
    const QList<Sample> samples = pressConnectSampling(rig);
    // The wait runs its full length although the unit accepted at once.
    QVERIFY(clock.elapsed() >= 2000);
    for (const Sample &sample : samples)
        QCOMPARE(sample.label3, QStringLiteral("Connecting"));
    QVERIFY(samples.last().unitConnected);
    QCOMPARE(rig.window.Label3->text(), QStringLiteral("Connected"));
    QVERIFY(rig.unit.waitForReceived("dump\r\n"));
    QVERIFY(rig.deliver(Dump));

    QCOMPARE(rig.window.Timer1.interval(), 2000);
    rig.move(4, 20);
    QVERIFY(rig.unit.waitForReceived("m5=20\r\n"));
    QVERIFY(rig.window.Timer1.isActive());
    QTRY_COMPARE_WITH_TIMEOUT(rig.prompts.messages, QStringList{MixerRig::LostLink}, 10000);
    QCOMPARE(rig.window.Label3->text(), QStringLiteral("Not Connected"));
    QVERIFY(rig.window.state().readyToSend());
    QTRY_VERIFY(!rig.unit.isConnected());
}

QTEST_MAIN(TestConnect)
#include "tst_connect.moc"
