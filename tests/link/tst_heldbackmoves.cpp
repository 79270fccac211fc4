// Fader moves made while a command awaits its acknowledgement: each fader goes out once the
// channel is free again, at the position it stands at then, so the unit ends where the fader
// stops; held-back moves are forgotten whenever the link closes or Local is shown. On the
// session, without a window: what it sends the unit, as bytes.
#include "tests/support/sessionrig.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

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
    SessionRig rig(UnitAddress);
    QVERIFY(rig.connectUnit(RemoteDump));
    rig.unit.onReceived = [&](const QByteArray &) { rig.unit.send("X"); };
    QSignalSpy acknowledged(&rig.session, &UnitSession::acknowledged);

    for (int position = 20; position >= 0; --position) {
        rig.session.moveLevel(0, position);
        // A drag spreads its moves over time, so acknowledgements come in between: every few
        // moves, one is taken before the drag goes on.
        if (position % 5 == 0 && position > 0)
            QVERIFY(acknowledged.wait(5000));
    }
    QTRY_COMPARE(lastLevelSent(rig.unit.received(), 1), 0);
    QVERIFY(rig.waitForAcknowledged());
    // Fewer commands than moves: the one-command rule still holds.
    QVERIFY2(rig.unit.received().count("m1=") < 21, rig.unit.received().constData());
    QCOMPARE(rig.levels().at(0), 0);
    QCOMPARE(rig.prompts.messages, QStringList());
}

void TestHeldBackMoves::fadersGoOutInTheOrderMoved()
{
    SessionRig rig(UnitAddress);
    QVERIFY(rig.connectUnit(RemoteDump));
    rig.session.moveLevel(0, 10);
    QVERIFY(rig.unit.waitForReceived("m1=10\r\n"));

    rig.session.moveLevel(4, 40);
    rig.session.moveLevel(1, 30);
    rig.session.moveLevel(4, 41);
    QCOMPARE(rig.takeSent(), QByteArray("m1=10\r\n"));

    QVERIFY(rig.deliver("X"));
    QCOMPARE(rig.takeSent(), QByteArray("m5=41\r\n"));
    QVERIFY(!rig.session.state().readyToSend());
    QVERIFY(rig.deliver("X"));
    QCOMPARE(rig.takeSent(), QByteArray("m2=30\r\n"));
    QVERIFY(rig.deliver("X"));
    QCOMPARE(rig.takeSent(), QByteArray());
    QVERIFY(rig.session.state().readyToSend());
}

void TestHeldBackMoves::faderMovedBackSendsNothingMore()
{
    SessionRig rig(UnitAddress);
    QVERIFY(rig.connectUnit(RemoteDump));
    rig.session.moveLevel(2, 10);
    QVERIFY(rig.unit.waitForReceived("m3=10\r\n"));
    rig.session.moveLevel(2, 25);
    rig.session.moveLevel(2, 10);
    // A fader moved while busy to where the last state dump put it is not sent either.
    rig.session.moveLevel(3, 25);
    rig.session.moveLevel(3, 20);
    rig.unit.clearReceived();

    QVERIFY(rig.deliver("X"));
    QCOMPARE(rig.takeSent(), QByteArray());
    QVERIFY(rig.session.state().readyToSend());
    QCOMPARE(rig.levels().at(2), 10);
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
    SessionRig rig(UnitAddress, SessionRig::Expiring);
    QVERIFY(rig.connectUnit(RemoteDump));
    rig.session.moveLevel(0, 10);
    QVERIFY(rig.unit.waitForReceived("m1=10\r\n"));
    rig.session.moveLevel(1, 30);

    switch (forgetting) {
    case Forgetting::WatchdogExpiry:
        QTRY_COMPARE(rig.prompts.messages, QStringList{SessionRig::LostLink});
        // Back on the link without the Connect button, which forgets by itself.
        QVERIFY(rig.unit.connectClient(rig.session.sockMain()));
        break;
    case Forgetting::LinkFoundDown:
        rig.unit.dropConnection();
        QTRY_VERIFY(rig.session.sockMain().state() != ClientSocket::Connected);
        rig.session.changeMode(protocol::Mode::Remote);
        QCOMPARE(rig.prompts.messages, QStringList{SessionRig::PleaseConnect});
        QVERIFY(rig.unit.connectClient(rig.session.sockMain()));
        break;
    case Forgetting::NewConnect:
        rig.connectTo();
        QVERIFY(rig.unit.waitForReceived("dump\r\n"));
        break;
    case Forgetting::LocalReport:
        QVERIFY(rig.deliver("s=0"));
        QCOMPARE(rig.mode(), protocol::Mode::Local);
        break;
    case Forgetting::LocalStateDump:
        QVERIFY(rig.deliver("dABC<DDDDD0"));
        QCOMPARE(rig.mode(), protocol::Mode::Local);
        break;
    }
    rig.unit.clearReceived();

    // An acknowledgement frees the channel, and nothing held back goes out.
    QVERIFY(rig.deliver("X"));
    QVERIFY(rig.session.state().readyToSend());
    QCOMPARE(rig.takeSent(), QByteArray());
    QCOMPARE(rig.levels().at(1), forgetting == Forgetting::LocalStateDump ? 20 : 30);
}

void TestHeldBackMoves::stateDumpForgetsOnlyTheFadersItSets()
{
    SessionRig rig(UnitAddress);
    QVERIFY(rig.connectUnit(RemoteDump));
    rig.session.moveLevel(0, 10);
    QVERIFY(rig.unit.waitForReceived("m1=10\r\n"));
    rig.session.moveLevel(1, 30);
    rig.session.moveLevel(2, 31);

    // The dump sets every fader but the second, whose character is off the scale.
    QVERIFY(rig.deliver("dABC<~<<<<1"));
    QCOMPARE(rig.levels(), (QList<int>{12, 30, 12, 12, 12, 12}));
    rig.unit.clearReceived();

    QVERIFY(rig.deliver("X"));
    QCOMPARE(rig.takeSent(), QByteArray("m2=30\r\n"));
    QVERIFY(rig.deliver("X"));
    QCOMPARE(rig.takeSent(), QByteArray());
}

QTEST_MAIN(TestHeldBackMoves)
#include "tst_heldbackmoves.moc"
