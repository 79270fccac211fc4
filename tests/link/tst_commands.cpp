// Level and mode commands through the real window against a fake unit: the bytes on the wire,
// one command outstanding at a time, the watchdog, replies, the mode colours and the displays.
#include "tests/support/mixerrig.h"

#include "app/fader.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QScopeGuard>

namespace {

const char *const UnitAddress = "127.0.0.30";

// Every fader at position 20 ("D"), Remote.
const QByteArray RemoteDump = "dABCDDDDDD1";
const QByteArray LocalDump = "dABCDDDDDD0";

} // namespace

class TestCommands : public QObject
{
    Q_OBJECT

private slots:
    void levelCommand_data();
    void levelCommand();
    void oneCommandOutstanding();
    void watchdogExpiry_data();
    void watchdogExpiry();
    void stateDumpStopsTheWatchdogOnly();
    void acknowledgementDropsAPartialReply();
    void replies_data();
    void replies();
    void localModeRefusesLevels();
    void paletteChangeKeepsTheMode();
    void linkDown_data();
    void linkDown();
    void linkDownReleasesTheOutstandingCommand();
    void newConnectionReleasesTheOutstandingCommand();
    void modeTransitions_data();
    void modeTransitions();
    void modeClickWhileBusy();
    void clearButtons_data();
    void clearButtons();
};

void TestCommands::levelCommand_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("position");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("input 1 to the top") << 0 << 0 << QByteArray("m1=0\r\n") << "12";
    QTest::newRow("input 2 to 0 dB") << 1 << 12 << QByteArray("m2=12\r\n") << "0";
    QTest::newRow("input 3 one digit") << 2 << 5 << QByteArray("m3=5\r\n") << "7";
    QTest::newRow("input 4 to -1") << 3 << 13 << QByteArray("m4=13\r\n") << "-1";
    QTest::newRow("input 5 to -39") << 4 << 51 << QByteArray("m5=51\r\n") << "-39";
    QTest::newRow("output off") << 5 << 52 << QByteArray("m6=52\r\n") << "Off";
}

void TestCommands::levelCommand()
{
    QFETCH(int, index);
    QFETCH(int, position);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    MixerRig rig(UnitAddress);
    QVERIFY(rig.connectUnit(RemoteDump));
    QCOMPARE(rig.window.Text2->text(), QStringLiteral("DDDDDD1"));

    rig.move(index, position);

    QCOMPARE(rig.fader(index)->text(), text);
    QVERIFY(rig.unit.waitForReceived(bytes));
    QCOMPARE(rig.unit.received(), bytes);
    QCOMPARE(rig.window.Text1->text(), QString::fromLatin1(bytes));
    QCOMPARE(rig.window.Text2->text(), QString());
    QVERIFY(rig.window.Timer1.isActive());
    QVERIFY(!rig.window.state().readyToSend());

    QVERIFY(rig.deliver("X"));
    QVERIFY(!rig.window.Timer1.isActive());
    QVERIFY(rig.window.state().readyToSend());
    QCOMPARE(rig.window.Text2->text(), QStringLiteral("X"));
    QCOMPARE(rig.window.Text1->text(), QString::fromLatin1(bytes));
    QCOMPARE(rig.prompts.messages, QStringList());
}

void TestCommands::oneCommandOutstanding()
{
    MixerRig rig(UnitAddress);
    // No dump answered: the mode is not known, and levels go out all the same.
    QVERIFY(rig.connectUnit());
    QCOMPARE(rig.shownMode(), QStringLiteral("unknown"));

    Fader *fader = rig.fader(1);
    fader->setFocus();
    QTest::keyClick(fader, Qt::Key_Up);
    QVERIFY(rig.unit.waitForReceived("m2=51\r\n"));
    QCOMPARE(fader->text(), QStringLiteral("-39"));

    // Busy: the moves change only the fader texts.
    QTest::keyClick(fader, Qt::Key_PageUp);
    QCOMPARE(fader->text(), QStringLiteral("-34"));
    rig.move(4, 30);
    QCOMPARE(rig.fader(4)->text(), QStringLiteral("-18"));
    rig.window.Command6->click();
    QCOMPARE(rig.shownMode(), QStringLiteral("unknown"));

    // Each acknowledgement frees the channel for one fader held back, in the order they were
    // moved, at the position it stands at then; the mode click is not remembered.
    QVERIFY(rig.deliver("X"));
    QVERIFY(rig.unit.waitForReceived("m2=46\r\n"));
    QCOMPARE(rig.window.Text1->text(), QStringLiteral("m2=46\r\n"));
    QCOMPARE(rig.window.Text2->text(), QString());
    QVERIFY(rig.window.Timer1.isActive());
    QVERIFY(rig.deliver("X"));
    QVERIFY(rig.unit.waitForReceived("m5=30\r\n"));
    QVERIFY(rig.deliver("X"));
    // Nothing is held back any more: the next move goes out at once.
    rig.move(0, 3);
    QVERIFY(rig.unit.waitForReceived("m1=3\r\n"));
    QCOMPARE(rig.unit.received(), QByteArray("m2=51\r\nm2=46\r\nm5=30\r\nm1=3\r\n"));
    QCOMPARE(rig.window.Text1->text(), QStringLiteral("m1=3\r\n"));
    QCOMPARE(rig.prompts.messages, QStringList());
}

void TestCommands::watchdogExpiry_data()
{
    QTest::addColumn<QByteArrayList>("answers");
    QTest::newRow("no answer") << QByteArrayList();
    QTest::newRow("X with CR LF") << QByteArrayList{"X\r\n"};
    QTest::newRow("X with a mode report") << QByteArrayList{"Xs=1"};
    QTest::newRow("mode report") << QByteArrayList{"s=1"};
}

void TestCommands::watchdogExpiry()
{
    QFETCH(QByteArrayList, answers);
    MixerRig rig(UnitAddress, MixerRig::Expiring);
    QVERIFY(rig.connectUnit(RemoteDump));
    struct AtTheMessage
    {
        QString label3;
        bool readyToSend = true;
        bool timerActive = true;
        int socketState = -1;
    } atTheMessage;
    rig.prompts.onMessage = [&](const QString &) {
        atTheMessage = {rig.window.Label3->text(), rig.window.state().readyToSend(), rig.window.Timer1.isActive(),
                        rig.window.sockMain.state()};
    };

    rig.window.Command6->click();
    QVERIFY(rig.unit.waitForReceived("s=1\r\n"));
    for (const QByteArray &answer : answers)
        QVERIFY(rig.deliver(answer));

    QTRY_COMPARE(rig.prompts.messages, QStringList{MixerRig::LostLink});
    QCOMPARE(atTheMessage.label3, QStringLiteral("Not Connected"));
    QVERIFY(!atTheMessage.readyToSend); // released only once the operator has closed the box
    QVERIFY(!atTheMessage.timerActive);
    QVERIFY(atTheMessage.socketState != ClientSocket::Connected);
    QVERIFY(rig.window.state().readyToSend());
    QTRY_VERIFY(!rig.unit.isConnected());
    // The colours stay as asked for; the faders stay enabled and lead to "Please Connect".
    QCOMPARE(rig.shownMode(), QStringLiteral("Remote"));
    rig.move(0, 7);
    QVERIFY(rig.fader(0)->isEnabled());
    QCOMPARE(rig.prompts.messages, (QStringList{MixerRig::LostLink, MixerRig::PleaseConnect}));
    QCOMPARE(rig.unit.received(), QByteArray("s=1\r\n"));
}

void TestCommands::stateDumpStopsTheWatchdogOnly()
{
    MixerRig rig(UnitAddress, MixerRig::Expiring);
    QVERIFY(rig.connectUnit(RemoteDump));
    rig.move(2, 9);
    QVERIFY(rig.unit.waitForReceived("m3=9\r\n"));

    QVERIFY(rig.deliver("dABC0<AZdd1"));
    QVERIFY(!rig.window.Timer1.isActive());
    QVERIFY(!rig.window.state().readyToSend());
    QCOMPARE(rig.positions(), (QList<int>{0, 12, 17, 42, 52, 52}));

    // Still outstanding: a move waits for the acknowledgement, then goes out.
    rig.move(2, 30);
    QVERIFY(rig.deliver("X"));
    QVERIFY(rig.unit.waitForReceived("m3=30\r\n"));
    QVERIFY(rig.deliver("X"));
    rig.move(2, 31);
    QVERIFY(rig.unit.waitForReceived("m3=31\r\n"));
    QCOMPARE(rig.unit.received(), QByteArray("m3=9\r\nm3=30\r\nm3=31\r\n"));
    QCOMPARE(rig.prompts.messages, QStringList());
}

void TestCommands::acknowledgementDropsAPartialReply()
{
    MixerRig rig(UnitAddress);
    QVERIFY(rig.connectUnit(RemoteDump));
    rig.move(0, 1);
    QVERIFY(rig.unit.waitForReceived("m1=1\r\n"));
    QVERIFY(rig.deliver("dABC"));
    QCOMPARE(rig.window.state().rxBuffer(), std::string("dABC"));

    QVERIFY(rig.deliver("X"));
    QVERIFY(rig.window.state().readyToSend());
    QVERIFY(rig.window.state().rxBuffer().empty());
    QVERIFY(rig.deliver("0<AZdd1"));
    QCOMPARE(rig.positions(), (QList<int>{1, 20, 20, 20, 20, 20}));
}

void TestCommands::replies_data()
{
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<QList<int>>("positions");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("text2");
    QTest::addColumn<QByteArray>("buffer");

    const QList<int> before(6, 20);
    const QString shownBefore = QStringLiteral("DDDDDD1");
    QTest::newRow("dump") << QByteArrayList{"dxyz0<AZdd0"} << QList<int>{0, 12, 17, 42, 52, 52} << "Local"
                          << "0<AZdd0" << QByteArray();
    QTest::newRow("dump 4 + 7") << QByteArrayList{"dxyz", "0<AZdd0"} << QList<int>{0, 12, 17, 42, 52, 52}
                                << "Local" << "0<AZdd0" << QByteArray();
    QTest::newRow("dump 9 + 2") << QByteArrayList{"dxyz0<AZd", "d0"} << QList<int>{0, 12, 17, 42, 52, 52}
                                << "Local" << "0<AZdd0" << QByteArray();
    QTest::newRow("dump CR LF") << QByteArrayList{"dxyz0<AZdd0\r\n"} << before << "Remote" << shownBefore
                                << QByteArray();
    QTest::newRow("positions out of range")
        << QByteArrayList{QByteArray("dxyz/5e\xff", 8) + "<" + QByteArray(1, '\0') + "0"}
        << QList<int>{20, 5, 20, 20, 12, 20} << "Local" << QString::fromLatin1("/5e\xff<", 5) + QChar(0) + "0"
        << QByteArray();
    QTest::newRow("s = 0 in three chunks") << QByteArrayList{"s", "=", "0"} << before << "Local" << "s=0"
                                           << QByteArray();
    QTest::newRow("s=0 CR LF") << QByteArrayList{"s=0\r\n"} << before << "Remote" << shownBefore << QByteArray();
    QTest::newRow("s=2") << QByteArrayList{"s=2"} << before << "Remote" << shownBefore << QByteArray();
    QTest::newRow("X with nothing outstanding") << QByteArrayList{"X"} << before << "Remote" << "X" << QByteArray();
}

void TestCommands::replies()
{
    QFETCH(QByteArrayList, chunks);
    QFETCH(QList<int>, positions);
    QFETCH(QString, mode);
    QFETCH(QString, text2);
    QFETCH(QByteArray, buffer);
    MixerRig rig(UnitAddress);
    QVERIFY(rig.connectUnit(RemoteDump));

    for (const QByteArray &chunk : chunks)
        QVERIFY(rig.deliver(chunk));

    QCOMPARE(rig.positions(), positions);
    QCOMPARE(rig.shownMode(), mode);
    QCOMPARE(rig.window.Text2->text(), text2);
    QCOMPARE(QByteArray::fromStdString(rig.window.state().rxBuffer()), buffer);
    QVERIFY(!rig.window.state().updating());
    QVERIFY(rig.window.state().readyToSend());
    // Positions set from the unit are not sent back, and leave the fader texts alone.
    for (const Fader *fader : rig.window.Slider1)
        QCOMPARE(fader->text(), QString());
    QCOMPARE(rig.unit.received(), QByteArray());
    QCOMPARE(rig.prompts.messages, QStringList());
}

void TestCommands::localModeRefusesLevels()
{
    MixerRig rig(UnitAddress);
    QVERIFY(rig.connectUnit(LocalDump));
    QCOMPARE(rig.shownMode(), QStringLiteral("Local"));

    rig.move(3, 0);
    QCOMPARE(rig.prompts.messages, QStringList{MixerRig::LocalRefusal});
    QCOMPARE(rig.fader(3)->position(), 0);
    QCOMPARE(rig.fader(3)->text(), QStringLiteral("12"));
    QVERIFY(rig.window.state().readyToSend());

    // Local does not block the mode buttons.
    rig.window.Command6->click();
    QVERIFY(rig.unit.waitForReceived("s=1\r\n"));
    QVERIFY(rig.deliver("X"));
    rig.move(3, 1);
    QVERIFY(rig.unit.waitForReceived("m4=1\r\n"));

    // Told about Local also while a command is outstanding, rather than dropped in silence.
    QVERIFY(rig.deliver("s=0"));
    QVERIFY(!rig.window.state().readyToSend());
    rig.move(3, 2);
    QCOMPARE(rig.prompts.messages, (QStringList{MixerRig::LocalRefusal, MixerRig::LocalRefusal}));
    QCOMPARE(rig.unit.received(), QByteArray("s=1\r\nm4=1\r\n"));
}

void TestCommands::paletteChangeKeepsTheMode()
{
    MixerRig rig(UnitAddress);
    QVERIFY(rig.connectUnit(LocalDump));
    QCOMPARE(rig.shownMode(), QStringLiteral("Local"));
    const QPalette before = QApplication::palette();

    // The desktop switches to a dark theme while the program runs.
    QPalette dark = before;
    dark.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::ButtonText, Qt::white);
    dark.setColor(QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
    dark.setColor(QPalette::HighlightedText, Qt::black);
    QApplication::setPalette(dark);
    const auto restore = qScopeGuard([&] { QApplication::setPalette(before); });

    QCOMPARE(rig.window.Command7->palette().color(QPalette::Button), dark.color(QPalette::Highlight));
    QCOMPARE(rig.window.Command6->palette().color(QPalette::Button), dark.color(QPalette::Button));
    QCOMPARE(rig.shownMode(), QStringLiteral("Local"));

    rig.move(2, 30);
    QCOMPARE(rig.prompts.messages, QStringList{MixerRig::LocalRefusal});
    QCOMPARE(rig.unit.receivedUpToMarker(rig.window.sockMain), QByteArray());
    QVERIFY(rig.window.state().readyToSend());
}

void TestCommands::linkDown_data()
{
    QTest::addColumn<bool>("everConnected");
    QTest::addColumn<QString>("action");
    for (const bool connected : {false, true}) {
        for (const char *action : {"fader", "Remote", "Local"}) {
            QTest::addRow("%s, %s", connected ? "unit dropped the link" : "never connected", action)
                << connected << QString::fromLatin1(action);
        }
    }
}

void TestCommands::linkDown()
{
    QFETCH(bool, everConnected);
    QFETCH(QString, action);
    MixerRig rig(UnitAddress);
    if (everConnected) {
        QVERIFY(rig.connectUnit(LocalDump));
        rig.unit.dropConnection();
        QTRY_VERIFY(rig.window.sockMain.state() != ClientSocket::Connected);
    }
    const QString modeBefore = rig.shownMode();
    const QString label3Before = rig.window.Label3->text();

    if (action == "fader")
        rig.move(5, 12);
    else
        (action == "Remote" ? rig.window.Command6 : rig.window.Command7)->click();

    QCOMPARE(rig.prompts.messages, QStringList{MixerRig::PleaseConnect});
    QCOMPARE(rig.window.sockMain.state(), 0);
    QVERIFY(!rig.window.Timer1.isActive());
    QCOMPARE(rig.shownMode(), modeBefore);
    QCOMPARE(rig.window.Label3->text(), label3Before);
    QCOMPARE(rig.window.Text1->text(), QStringLiteral("0"));
    if (action == "fader")
        QCOMPARE(rig.fader(5)->text(), QStringLiteral("0"));
    QCOMPARE(rig.unit.received(), QByteArray());
}

void TestCommands::linkDownReleasesTheOutstandingCommand()
{
    MixerRig rig(UnitAddress);
    QVERIFY(rig.connectUnit(RemoteDump));
    rig.move(0, 10);
    QVERIFY(rig.unit.waitForReceived("m1=10\r\n"));
    rig.unit.dropConnection();
    QTRY_VERIFY(rig.window.sockMain.state() != ClientSocket::Connected);

    // The link is closed here, so that command can never be acknowledged: nothing is outstanding.
    rig.move(0, 11);
    QCOMPARE(rig.prompts.messages, QStringList{MixerRig::PleaseConnect});
    QVERIFY(rig.window.state().readyToSend());
    QVERIFY(!rig.window.Timer1.isActive());
}

void TestCommands::newConnectionReleasesTheOutstandingCommand()
{
    MixerRig rig(UnitAddress);
    QVERIFY(rig.connectUnit(RemoteDump));
    rig.move(0, 10);
    QVERIFY(rig.unit.waitForReceived("m1=10\r\n"));

    rig.pressConnect();
    QCOMPARE(rig.window.Label3->text(), QStringLiteral("Connected"));
    QVERIFY(rig.window.state().readyToSend());
    QVERIFY(!rig.window.Timer1.isActive());

    rig.move(0, 11);
    QVERIFY(rig.unit.waitForReceived("m1=11\r\n"));
    QCOMPARE(rig.unit.received(), QByteArray("m1=10\r\ndump\r\nm1=11\r\n"));
    QCOMPARE(rig.prompts.messages, QStringList());
}

void TestCommands::modeTransitions_data()
{
    QTest::addColumn<QByteArray>("toStart"); // what the unit reports first; nothing: not known
    QTest::addColumn<QString>("event");      // a click, or a reply from the unit
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");

    const struct
    {
        const char *name;
        QByteArray report;
    } starts[] = {{"unknown", {}}, {"Remote", "s=1"}, {"Local", "s=0"}};
    const struct
    {
        const char *event;
        const char *after;
    } events[] = {{"click Remote", "Remote"}, {"click Local", "Local"},
                  {"s=1", "Remote"},          {"s=0", "Local"},
                  {"dABC0000001", "Remote"},  {"dABC000000x", "Local"}};
    for (const auto &start : starts) {
        for (const auto &event : events) {
            QTest::addRow("%s, %s", start.name, event.event)
                << start.report << QString::fromLatin1(event.event) << QString::fromLatin1(start.name)
                << QString::fromLatin1(event.after);
        }
    }
}

void TestCommands::modeTransitions()
{
    QFETCH(QByteArray, toStart);
    QFETCH(QString, event);
    QFETCH(QString, before);
    QFETCH(QString, after);
    MixerRig rig(UnitAddress);
    QVERIFY(rig.connectUnit());
    if (!toStart.isEmpty())
        QVERIFY(rig.deliver(toStart));
    QCOMPARE(rig.shownMode(), before);

    if (event.startsWith(QStringLiteral("click"))) {
        const bool remote = event.endsWith(QStringLiteral("Remote"));
        const QByteArray bytes = remote ? "s=1\r\n" : "s=0\r\n";
        (remote ? rig.window.Command6 : rig.window.Command7)->click();
        // Shown as soon as the command is handed over, before any acknowledgement.
        QCOMPARE(rig.shownMode(), after);
        QCOMPARE(rig.window.Text1->text(), QString::fromLatin1(bytes));
        QCOMPARE(rig.window.Text2->text(), QString());
        QVERIFY(rig.window.Timer1.isActive());
        QVERIFY(!rig.window.state().readyToSend());
        QVERIFY(rig.unit.waitForReceived(bytes));
        QCOMPARE(rig.unit.received(), bytes);
    } else {
        QVERIFY(rig.deliver(event.toLatin1()));
        QCOMPARE(rig.shownMode(), after);
        QCOMPARE(rig.window.Text2->text(), event.right(event.size() == 3 ? 3 : 7));
        QVERIFY(rig.window.state().readyToSend());
    }
    QCOMPARE(rig.prompts.messages, QStringList());
}

void TestCommands::modeClickWhileBusy()
{
    MixerRig rig(UnitAddress);
    QVERIFY(rig.connectUnit(LocalDump));
    rig.window.Command6->click();
    QVERIFY(rig.unit.waitForReceived("s=1\r\n"));
    QVERIFY(rig.deliver("s=0")); // the unit reports Local; the Remote command is still outstanding

    rig.window.Command6->click();
    rig.window.Command7->click();
    QCOMPARE(rig.shownMode(), QStringLiteral("Local"));
    QCOMPARE(rig.window.Text1->text(), QStringLiteral("s=1\r\n"));
    QCOMPARE(rig.window.Text2->text(), QStringLiteral("s=0"));

    // The same mode again is sent again.
    QVERIFY(rig.deliver("X"));
    rig.window.Command7->click();
    rig.window.Command7->click();
    QVERIFY(rig.deliver("X"));
    rig.window.Command7->click();
    QVERIFY(rig.unit.waitForReceived("s=0\r\ns=0\r\n"));
    QCOMPARE(rig.unit.received(), QByteArray("s=1\r\ns=0\r\ns=0\r\n"));
    QCOMPARE(rig.prompts.messages, QStringList());
}

void TestCommands::clearButtons_data()
{
    QTest::addColumn<QString>("state");
    QTest::newRow("not connected") << "not connected";
    QTest::newRow("connected") << "connected";
    QTest::newRow("command outstanding") << "command outstanding";
}

void TestCommands::clearButtons()
{
    QFETCH(QString, state);
    MixerRig rig(UnitAddress);
    if (state != "not connected")
        QVERIFY(rig.connectUnit(RemoteDump));
    if (state == "command outstanding") {
        rig.move(1, 2);
        QVERIFY(rig.unit.waitForReceived("m2=2\r\n"));
    }
    const bool readyToSend = rig.window.state().readyToSend();
    const bool timerActive = rig.window.Timer1.isActive();
    const QString text1 = rig.window.Text1->text();

    rig.window.Command4->click();
    QCOMPARE(rig.window.Text2->text(), QString());
    QCOMPARE(rig.window.Text1->text(), text1);
    rig.window.Command5->click();
    QCOMPARE(rig.window.Text1->text(), QString());

    QCOMPARE(rig.window.state().readyToSend(), readyToSend);
    QCOMPARE(rig.window.Timer1.isActive(), timerActive);
    QCOMPARE(rig.prompts.messages, QStringList());
    if (state == "not connected")
        return;
    // Clearing changes nothing of what is sent next.
    if (state == "command outstanding")
        QVERIFY(rig.deliver("X"));
    rig.unit.clearReceived();
    rig.move(1, 3);
    QVERIFY(rig.unit.waitForReceived("m2=3\r\n"));
    QCOMPARE(rig.unit.received(), QByteArray("m2=3\r\n"));
    QCOMPARE(rig.window.Text1->text(), QStringLiteral("m2=3\r\n"));
}

QTEST_MAIN(TestCommands)
#include "tst_commands.moc"
