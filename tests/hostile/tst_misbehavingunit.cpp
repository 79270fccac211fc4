// Units that misbehave on the link: one that accepts and then says nothing, one that closes
// in the middle of a reply, of a command or of an update transfer, and one whose state dumps
// carry every position character outside the scale. The window neither hangs nor shows
// anything the unit did not say, tells the operator that the link was lost or the update not
// sent completely, and works again after a new Connect.
#include "tests/support/mixerrig.h"
#include "tests/support/updatefiles.h"

#include "app/fader.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

const char *const UnitAddress = "127.0.0.101";
const QByteArray Dump = "dABC0<AZdd1";
const QList<int> DumpPositions = {0, 12, 17, 42, 52, 52};
const QString Imported = QStringLiteral("Update imported ok");
const QString Incomplete = QStringLiteral("Update not sent completely\rPlease Re-connect and send again");

// Every character whose code minus 48 lies outside the positions 0 to 52.
QByteArray outOfRangePositions()
{
    QByteArray characters;
    for (int code = 0; code < 256; ++code) {
        if (code - 48 < 0 || code - 48 > 52)
            characters += static_cast<char>(code);
    }
    return characters;
}

} // namespace

class TestMisbehavingUnit : public QObject
{
    Q_OBJECT

private slots:
    void silentUnit();
    void closesInTheMiddleOfAReply_data();
    void closesInTheMiddleOfAReply();
    void closesInTheMiddleOfACommand_data();
    void closesInTheMiddleOfACommand();
    void closesInTheMiddleOfAnUpdate();
    void stateDumpsOutOfRange();
};

void TestMisbehavingUnit::silentUnit()
{
    MixerRig rig(UnitAddress, MixerRig::Expiring);
    QVERIFY(rig.connectUnit());
    // No state dump ever comes: nothing on the window changes, and nobody waits for it.
    QCOMPARE(rig.positions(), QList<int>(6, 52));
    QCOMPARE(rig.shownMode(), QStringLiteral("unknown"));
    QCOMPARE(rig.window.Text2->text(), QStringLiteral("0"));
    QCOMPARE(rig.prompts.messages, QStringList());

    // Nor an acknowledgement: the watchdog ends the link and tells the operator.
    rig.move(0, 5);
    QVERIFY(rig.unit.waitForReceived("m1=5\r\n"));
    QTRY_COMPARE(rig.prompts.messages, QStringList{MixerRig::LostLink});
    QCOMPARE(rig.window.Label3->text(), QStringLiteral("Not Connected"));
    QVERIFY(rig.window.sockMain.state() != ClientSocket::Connected);
    QVERIFY(!rig.window.Timer1.isActive());
    QVERIFY(rig.window.state().readyToSend());
    QTRY_VERIFY(!rig.unit.isConnected());

    QVERIFY(rig.connectUnit(Dump));
    QCOMPARE(rig.positions(), DumpPositions);
}

void TestMisbehavingUnit::closesInTheMiddleOfAReply_data()
{
    QTest::addColumn<QByteArray>("part");   // what arrives before the unit closes
    QTest::addColumn<QByteArray>("kept");   // the partial reply the controller keeps meanwhile
    QTest::addColumn<QByteArray>("rest");   // the rest of that reply, sent on the next link
    QTest::newRow("state dump after 7") << QByteArray("dABC0<A") << QByteArray("dABC0<A") << QByteArray("Zdd1");
    QTest::newRow("state dump after 10") << QByteArray("dABC0<AZdd") << QByteArray("dABC0<AZdd") << QByteArray("1");
    QTest::newRow("state dump after 1") << QByteArray("d") << QByteArray("d") << QByteArray("ABC0<AZdd1");
    QTest::newRow("mode report after 2") << QByteArray("s=") << QByteArray("s=") << QByteArray("1");
}

void TestMisbehavingUnit::closesInTheMiddleOfAReply()
{
    QFETCH(QByteArray, part);
    QFETCH(QByteArray, kept);
    QFETCH(QByteArray, rest);

    MixerRig rig(UnitAddress);
    QVERIFY(rig.connectUnit());
    QVERIFY(rig.deliver(part));
    QCOMPARE(QByteArray::fromStdString(rig.window.state().rxBuffer()), kept);
    rig.unit.dropConnection();
    QTRY_VERIFY(rig.window.sockMain.state() != ClientSocket::Connected);

    // Half a reply is no reply: nothing applied, shown or told.
    QCOMPARE(rig.positions(), QList<int>(6, 52));
    QCOMPARE(rig.shownMode(), QStringLiteral("unknown"));
    QCOMPARE(rig.window.Text2->text(), QStringLiteral("0"));
    QCOMPARE(rig.prompts.messages, QStringList());
    // The operator learns of the closed link at the next move.
    rig.move(2, 7);
    QCOMPARE(rig.prompts.messages, QStringList{MixerRig::PleaseConnect});
    const QList<int> moved = {52, 52, 7, 52, 52, 52};

    // A new link starts afresh: the rest of the cut reply completes nothing.
    QVERIFY(rig.connectUnit());
    QVERIFY(rig.window.state().rxBuffer().empty());
    QVERIFY(rig.deliver(rest));
    QCOMPARE(rig.positions(), moved);
    QCOMPARE(rig.shownMode(), QStringLiteral("unknown"));
    QVERIFY(rig.deliver(Dump));
    QCOMPARE(rig.positions(), DumpPositions);
}

void TestMisbehavingUnit::closesInTheMiddleOfACommand_data()
{
    QTest::addColumn<bool>("modeCommand");   // Remote pressed; otherwise a fader moved
    QTest::addColumn<bool>("operatorFirst"); // the operator acts once the link is gone
    QTest::newRow("level command, the lost link is shown") << false << false;
    QTest::newRow("level command, operator moves on") << false << true;
    QTest::newRow("mode command, the lost link is shown") << true << false;
    QTest::newRow("mode command, operator moves on") << true << true;
}

void TestMisbehavingUnit::closesInTheMiddleOfACommand()
{
    QFETCH(bool, modeCommand);
    QFETCH(bool, operatorFirst);

    MixerRig rig(UnitAddress, MixerRig::Expiring);
    QVERIFY(rig.connectUnit(Dump));
    // The unit takes the command and closes instead of acknowledging it.
    rig.unit.onReceived = [&](const QByteArray &) { rig.unit.dropConnection(); };
    if (modeCommand)
        rig.window.Command6->click();
    else
        rig.move(0, 5);
    QVERIFY(rig.unit.waitForReceived(modeCommand ? "s=1\r\n" : "m1=5\r\n"));
    QVERIFY(!rig.window.state().readyToSend());
    QTRY_VERIFY(rig.window.sockMain.state() != ClientSocket::Connected);

    // The close is shown as it comes, as an expired watchdog shows a lost link but without its
    // message: the watchdog is stopped, so none follows.
    QCOMPARE(rig.window.Label3->text(), QStringLiteral("Not Connected"));
    QVERIFY(!rig.window.Timer1.isActive());
    QVERIFY(rig.window.state().readyToSend());
    QCOMPARE(rig.prompts.messages, QStringList());
    if (operatorFirst) {
        rig.move(1, 9);
        QCOMPARE(rig.prompts.messages, QStringList{MixerRig::PleaseConnect});
        QVERIFY(!rig.window.Timer1.isActive());
    }

    // The command lost with the link holds nothing up on the next one.
    rig.unit.onReceived = nullptr;
    QVERIFY(rig.connectUnit());
    rig.move(3, 20);
    QVERIFY(rig.unit.waitForReceived("m4=20\r\n"));
    QCOMPARE(rig.unit.received(), QByteArray("m4=20\r\n"));
}

void TestMisbehavingUnit::closesInTheMiddleOfAnUpdate()
{
    constexpr int Records = 8192;
    constexpr int DataBytes = 16;
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const QString path = directory.filePath(QStringLiteral("update.vxu"));
    QFile file(path);
    const QByteArray bytes = updatefiles::updateFileOf(Records, DataBytes);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    file.close();
    const QByteArray transfer = updatefiles::expectedTransfer(updatefiles::SourceHeader, updatefiles::recordLinesOf(Records, DataBytes));

    MixerRig rig(UnitAddress);
    // Little room on the unit's side, so that most of the update is still on its way.
    rig.unit.setReceiveBufferSize(4096);
    QVERIFY(rig.connectUnit());
    rig.prompts.answerNextOpenWith(path);
    rig.window.Command1->click();
    QCOMPARE(rig.window.Label1->text(), Imported);

    rig.unit.onReceived = [&](const QByteArray &) {
        if (rig.unit.received().size() >= 26 * 300)
            rig.unit.dropConnection();
    };
    rig.window.Command2->click();
    QTRY_COMPARE_WITH_TIMEOUT(rig.prompts.messages, QStringList{Incomplete}, 20000);
    // What did arrive was the update's own beginning, byte for byte.
    const QByteArray arrived = rig.unit.received();
    QVERIFY(arrived.size() >= 26 * 300 && arrived.size() < transfer.size());
    QVERIFY(arrived == transfer.left(arrived.size()));

    // Connected again, the same import goes out whole.
    rig.unit.onReceived = nullptr;
    QVERIFY(rig.connectUnit());
    rig.window.Command2->click();
    QVERIFY(rig.unit.waitForReceivedSize(transfer.size(), 20000));
    QVERIFY(rig.unit.received() == transfer);
    QCOMPARE(rig.prompts.messages, QStringList{Incomplete});
}

void TestMisbehavingUnit::stateDumpsOutOfRange()
{
    MixerRig rig(UnitAddress);
    QVERIFY(rig.connectUnit(Dump));

    // Six characters at a time, each dump's mode alternating between Remote and Local.
    const QByteArray characters = outOfRangePositions();
    QCOMPARE(characters.size(), 48 + 155);
    for (qsizetype first = 0, dump = 0; first < characters.size(); first += 6, ++dump) {
        const QByteArray positions = (characters.mid(first) + characters).left(6);
        const bool remote = dump % 2 == 0;
        const QByteArray reply = QByteArray("d\xff\0\r", 4) + positions + (remote ? "1" : "\x80");
        QVERIFY(rig.deliver(reply));
        QCOMPARE(rig.positions(), DumpPositions);
        QCOMPARE(rig.window.Text2->text(), QString::fromLatin1(reply.mid(4)));
        QCOMPARE(rig.shownMode(), remote ? QStringLiteral("Remote") : QStringLiteral("Local"));
        QVERIFY(!rig.window.state().updating());
    }

    // Beside positions on the scale, those off it change nothing: "/" and "e" lie just outside.
    QVERIFY(rig.deliver(QByteArray("dABC\x01" "5\xff" "Ae/1")));
    QCOMPARE(rig.positions(), QList<int>({0, 5, 17, 17, 52, 52}));
    QCOMPARE(rig.shownMode(), QStringLiteral("Remote"));

    // No position set from a dump went back to the unit: the next thing it hears is a move.
    rig.move(0, 30);
    QVERIFY(rig.unit.waitForReceived("m1=30\r\n"));
    QCOMPARE(rig.unit.received(), QByteArray("m1=30\r\n"));
    QCOMPARE(rig.prompts.messages, QStringList());
}

QTEST_MAIN(TestMisbehavingUnit)
#include "tst_misbehavingunit.moc"
