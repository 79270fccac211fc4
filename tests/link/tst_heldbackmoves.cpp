// Fader moves made while a command awaits its acknowledgement: each fader goes out once the
// channel is free again, at the position it stands at then, so the unit ends where the fader
// stops; held-back moves are forgotten whenever the link closes or Local is shown.
#include "tests/support/mixerrig.h"

#include "app/fader.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

namespace {

const char *const UnitAddress = "127.0.0.32";

// Every fader at position 20 ("D"), Remote.
const QByteArray RemoteDump = "dABCDDDDDD1";

// The position of the last level command for this channel in what the unit received.
int lastLevelSent(const QByteArray &received, int channel)
{
    const QRegularExpression command(QStringLiteral("m%1=(\\d+)\r\n").arg(channel));
    int position = -1;
    for (const QRegularExpressionMatch &match : command.globalMatch(QString::fromLatin1(received)))
        position = match.captured(1).toInt();
    return position;
}

// What the controller sent since the last look, proven complete; the unit's record is cleared.
QByteArray takeSent(MixerRig &rig)
{
    const QByteArray sent = rig.unit.receivedUpToMarker(rig.window.sockMain);
    rig.unit.clearReceived();
    return sent;
}

} // namespace

class TestHeldBackMoves : public QObject
{
    Q_OBJECT

private slots:
    void dragEndsWhereTheFaderStops();
    void fadersGoOutInTheOrderMoved();
    void faderMovedBackSendsNothingMore();
    void forgotten_data();
    void forgotten();
    void stateDumpForgetsOnlyTheFadersItSets();
};

void TestHeldBackMoves::dragEndsWhereTheFaderStops()
{
    MixerRig rig(UnitAddress);
    QVERIFY(rig.connectUnit(RemoteDump));
    // A unit that takes a while to acknowledge each command.
    rig.unit.onReceived = [&](const QByteArray &) { QTimer::singleShot(15, &rig.unit, [&] { rig.unit.send("X"); }); };

    for (int position = 20; position >= 0; --position) {
        rig.move(0, position);
        // A drag spreads its moves over time, so acknowledgements come in between.
        QTest::qWait(1);
    }
    QTRY_COMPARE(lastLevelSent(rig.unit.received(), 1), 0);
    QVERIFY(rig.waitForAcknowledged());
    // Fewer commands than moves: the one-command rule still holds.
    QVERIFY2(rig.unit.received().count("m1=") < 21, rig.unit.received().constData());
    QCOMPARE(rig.fader(0)->position(), 0);
    QCOMPARE(rig.prompts.messages, QStringList());
}

void TestHeldBackMoves::fadersGoOutInTheOrderMoved()
{
    MixerRig rig(UnitAddress);
    QVERIFY(rig.connectUnit(RemoteDump));
    rig.move(0, 10);
    QVERIFY(rig.unit.waitForReceived("m1=10\r\n"));

    rig.move(4, 40);
    rig.move(1, 30);
    rig.move(4, 41);
    QCOMPARE(takeSent(rig), QByteArray("m1=10\r\n"));

    QVERIFY(rig.deliver("X"));
    QCOMPARE(takeSent(rig), QByteArray("m5=41\r\n"));
    QVERIFY(!rig.window.state().readyToSend());
    QVERIFY(rig.deliver("X"));
    QCOMPARE(takeSent(rig), QByteArray("m2=30\r\n"));
    QVERIFY(rig.deliver("X"));
    QCOMPARE(takeSent(rig), QByteArray());
    QVERIFY(rig.window.state().readyToSend());
}

void TestHeldBackMoves::faderMovedBackSendsNothingMore()
{
    MixerRig rig(UnitAddress);
    QVERIFY(rig.connectUnit(RemoteDump));
    rig.move(2, 10);
    QVERIFY(rig.unit.waitForReceived("m3=10\r\n"));
    rig.move(2, 25);
    rig.move(2, 10);
    // A fader moved while busy to where the last state dump put it is not sent either.
    rig.move(3, 25);
    rig.move(3, 20);
    rig.unit.clearReceived();

    QVERIFY(rig.deliver("X"));
    QCOMPARE(takeSent(rig), QByteArray());
    QVERIFY(rig.window.state().readyToSend());
    QCOMPARE(rig.fader(2)->text(), QStringLiteral("2"));
}

namespace {

enum class Forgetting { WatchdogExpiry, LinkFoundDown, NewConnect, LocalReport, LocalStateDump };

} // namespace

Q_DECLARE_METATYPE(Forgetting)

void TestHeldBackMoves::forgotten_data()
{
    QTest::addColumn<Forgetting>("forgetting");
    QTest::newRow("watchdog expiry") << Forgetting::WatchdogExpiry;
    QTest::newRow("link found down") << Forgetting::LinkFoundDown;
    QTest::newRow("new Connect") << Forgetting::NewConnect;
    QTest::newRow("Local reported") << Forgetting::LocalReport;
    QTest::newRow("state dump says Local") << Forgetting::LocalStateDump;
}

void TestHeldBackMoves::forgotten()
{
    QFETCH(Forgetting, forgetting);
    MixerRig rig(UnitAddress, MixerRig::Expiring);
    QVERIFY(rig.connectUnit(RemoteDump));
    rig.move(0, 10);
    QVERIFY(rig.unit.waitForReceived("m1=10\r\n"));
    rig.move(1, 30);

    switch (forgetting) {
    case Forgetting::WatchdogExpiry:
        QTRY_COMPARE(rig.prompts.messages, QStringList{MixerRig::LostLink});
        // Back on the link without the Connect button, which forgets by itself.
        QVERIFY(rig.unit.connectClient(rig.window.sockMain));
        break;
    case Forgetting::LinkFoundDown:
        rig.unit.dropConnection();
        QTRY_VERIFY(rig.window.sockMain.state() != ClientSocket::Connected);
        rig.window.Command6->click();
        QCOMPARE(rig.prompts.messages, QStringList{MixerRig::PleaseConnect});
        QVERIFY(rig.unit.connectClient(rig.window.sockMain));
        break;
    case Forgetting::NewConnect:
        rig.pressConnect();
        QVERIFY(rig.unit.waitForReceived("dump\r\n"));
        break;
    case Forgetting::LocalReport:
        QVERIFY(rig.deliver("s=0"));
        QCOMPARE(rig.shownMode(), QStringLiteral("Local"));
        break;
    case Forgetting::LocalStateDump:
        QVERIFY(rig.deliver("dABC<DDDDD0"));
        QCOMPARE(rig.shownMode(), QStringLiteral("Local"));
        break;
    }
    rig.unit.clearReceived();

    // An acknowledgement frees the channel, and nothing held back goes out.
    QVERIFY(rig.deliver("X"));
    QVERIFY(rig.window.state().readyToSend());
    QCOMPARE(takeSent(rig), QByteArray());
    QCOMPARE(rig.fader(1)->position(), forgetting == Forgetting::LocalStateDump ? 20 : 30);
}

void TestHeldBackMoves::stateDumpForgetsOnlyTheFadersItSets()
{
    MixerRig rig(UnitAddress);
    QVERIFY(rig.connectUnit(RemoteDump));
    rig.move(0, 10);
    QVERIFY(rig.unit.waitForReceived("m1=10\r\n"));
    rig.move(1, 30);
    rig.move(2, 31);

    // The dump sets every fader but the second, whose character is off the scale.
    QVERIFY(rig.deliver("dABC<~<<<<1"));
    QCOMPARE(rig.positions(), (QList<int>{12, 30, 12, 12, 12, 12}));
    rig.unit.clearReceived();

    QVERIFY(rig.deliver("X"));
    QCOMPARE(takeSent(rig), QByteArray("m2=30\r\n"));
    QVERIFY(rig.deliver("X"));
    QCOMPARE(takeSent(rig), QByteArray());
}

QTEST_MAIN(TestHeldBackMoves)
#include "tst_heldbackmoves.moc"
