// Level and mode commands on the session against a fake unit, without a window: the bytes on
// the wire, one command outstanding at a time, the watchdog, replies, the mode shown and the
// sent command and reply shown.
#include "tests/support/sessionrig.h"

#include <QTest>

namespace {

// The loopback address on which this file's fake unit listens.
const char *const UnitAddress = "127.0.0.30";

// Every fader at position 20 ("D"), Remote.
const QByteArray RemoteDump = "dABCDDDDDD1";
// The same as RemoteDump except for the last byte, where 0 reports Local.
const QByteArray LocalDump = "dABCDDDDDD0";

// The mode shown, by the names the tables use.
QString shownMode(const SessionRig &rig)
{
    // No value means no mode report has arrived since connecting, which the tables call unknown.
    const std::optional<protocol::Mode> mode = rig.mode();
    if (!mode)
        return QStringLiteral("unknown");
    return *mode == protocol::Mode::Remote ? QStringLiteral("Remote") : QStringLiteral("Local");
}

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

// Each row gives a fader index, a position, and the command that must go out. The command is m,
// then the input number (index plus one), then =, the position in plain decimal, and CR LF. For
// example, index 2 at 5 gives m3=5.
void TestCommands::levelCommand_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("position");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("input 1 to the top") << 0 << 0 << QByteArray("m1=0\r\n");
    QTest::newRow("input 2 to 0 dB") << 1 << 12 << QByteArray("m2=12\r\n");
    QTest::newRow("input 3 one digit") << 2 << 5 << QByteArray("m3=5\r\n");
    QTest::newRow("input 4 to -1") << 3 << 13 << QByteArray("m4=13\r\n");
    QTest::newRow("input 5 to -39") << 4 << 51 << QByteArray("m5=51\r\n");
    QTest::newRow("output off") << 5 << 52 << QByteArray("m6=52\r\n");
}

void TestCommands::levelCommand()
{
    QFETCH(int, index);
    QFETCH(int, position);
    QFETCH(QByteArray, bytes);
    SessionRig rig(UnitAddress);
    QVERIFY(rig.connectUnit(RemoteDump));
    // After a dump, the reply box shows its last seven bytes: the six positions and the mode.
    QCOMPARE(rig.reply(), QStringLiteral("DDDDDD1"));

    rig.session.moveLevel(index, position);

    // The move is shown at once. The command goes out, is shown as sent, clears the reply and
    // starts the watchdog, and the session stays busy until it is acknowledged.
    QCOMPARE(rig.levels().at(index), position);
    QVERIFY(rig.unit.waitForReceived(bytes));
    QCOMPARE(rig.unit.received(), bytes);
    QCOMPARE(rig.sentCommand(), QString::fromLatin1(bytes));
    QCOMPARE(rig.reply(), QString());
    QVERIFY(rig.session.Timer1().isActive());
    QVERIFY(!rig.session.state().readyToSend());

    // A bare X is the acknowledgement. It stops the watchdog, frees the session and is shown as
    // the reply, while the sent command stays on display.
    QVERIFY(rig.deliver("X"));
    QVERIFY(!rig.session.Timer1().isActive());
    QVERIFY(rig.session.state().readyToSend());
    QCOMPARE(rig.reply(), QStringLiteral("X"));
    QCOMPARE(rig.sentCommand(), QString::fromLatin1(bytes));
    QCOMPARE(rig.prompts.messages, QStringList());
}

void TestCommands::oneCommandOutstanding()
{
    SessionRig rig(UnitAddress);
    // No dump answered: the mode is not known, and levels go out all the same.
    QVERIFY(rig.connectUnit());
    QCOMPARE(shownMode(rig), QStringLiteral("unknown"));

    rig.session.moveLevel(1, 51);
    QVERIFY(rig.unit.waitForReceived("m2=51\r\n"));

    // Busy: the moves change only the levels shown.
    rig.session.moveLevel(1, 46);
    QCOMPARE(rig.levels().at(1), 46);
    rig.session.moveLevel(4, 30);
    QCOMPARE(rig.levels().at(4), 30);
    rig.session.changeMode(protocol::Mode::Remote);
    QCOMPARE(shownMode(rig), QStringLiteral("unknown"));

    // Each acknowledgement frees the channel for one fader held back, in the order they were
    // moved, at the position it stands at then; the mode click is not remembered.
    QVERIFY(rig.deliver("X"));
    QVERIFY(rig.unit.waitForReceived("m2=46\r\n"));
    QCOMPARE(rig.sentCommand(), QStringLiteral("m2=46\r\n"));
    QCOMPARE(rig.reply(), QString());
    QVERIFY(rig.session.Timer1().isActive());
    QVERIFY(rig.deliver("X"));
    QVERIFY(rig.unit.waitForReceived("m5=30\r\n"));
    // The third X finds nothing held back, so the channel stays free.
    QVERIFY(rig.deliver("X"));
    // Nothing is held back any more: the next move goes out at once.
    rig.session.moveLevel(0, 3);
    QVERIFY(rig.unit.waitForReceived("m1=3\r\n"));
    // The whole record holds no s= command, which shows that the mode click made while busy was
    // dropped.
    QCOMPARE(rig.unit.received(), QByteArray("m2=51\r\nm2=46\r\nm5=30\r\nm1=3\r\n"));
    QCOMPARE(rig.sentCommand(), QStringLiteral("m1=3\r\n"));
    QCOMPARE(rig.prompts.messages, QStringList());
}

void TestCommands::watchdogExpiry_data()
{
    // Each row is what the unit sends after the mode command. None of them is a bare X, so none
    // acknowledges it and the watchdog still expires: X with CR LF, X with a report, and a report
    // alone all fall short.
    QTest::addColumn<QByteArrayList>("answers");
    QTest::newRow("no answer") << QByteArrayList();
    QTest::newRow("X with CR LF") << QByteArrayList{"X\r\n"};
    QTest::newRow("X with a mode report") << QByteArrayList{"Xs=1"};
    QTest::newRow("mode report") << QByteArrayList{"s=1"};
}

void TestCommands::watchdogExpiry()
{
    QFETCH(QByteArrayList, answers);
    // Expiring gives a 200 ms watchdog, so expiry comes quickly.
    SessionRig rig(UnitAddress, SessionRig::Expiring);
    QVERIFY(rig.connectUnit(RemoteDump));
    // Captures the session's state at the moment the lost-link box is shown, using the prompt
    // hook. Three of the defaults are the opposite of what is expected, so a box that never
    // appears fails those checks.
    struct AtTheMessage
    {
        protocol::LinkStatus status = protocol::LinkStatus::Connected;
        bool readyToSend = true;
        bool timerActive = true;
        int socketState = -1;
    } atTheMessage;
    rig.prompts.onMessage = [&](const QString &) {
        atTheMessage = {rig.status(), rig.session.state().readyToSend(), rig.session.Timer1().isActive(),
                        rig.session.sockMain().state()};
    };

    rig.session.changeMode(protocol::Mode::Remote);
    QVERIFY(rig.unit.waitForReceived("s=1\r\n"));
    for (const QByteArray &answer : answers)
        QVERIFY(rig.deliver(answer));

    // QTRY polls until the watchdog has fired and the box has been recorded.
    QTRY_COMPARE(rig.prompts.messages, QStringList{SessionRig::LostLink});
    QCOMPARE(atTheMessage.status, protocol::LinkStatus::NotConnected);
    QVERIFY(!atTheMessage.readyToSend); // released only once the operator has closed the box
    QVERIFY(!atTheMessage.timerActive);
    QVERIFY(atTheMessage.socketState != ClientSocket::Connected);
    // Once the box has been closed, the session is free again.
    QVERIFY(rig.session.state().readyToSend());
    QTRY_VERIFY(!rig.unit.isConnected());
    // The mode stays as asked for; the levels lead to "Please Connect".
    QCOMPARE(shownMode(rig), QStringLiteral("Remote"));
    rig.session.moveLevel(0, 7);
    QCOMPARE(rig.prompts.messages, (QStringList{SessionRig::LostLink, SessionRig::PleaseConnect}));
    // The fader move after the loss sent nothing; the unit saw only the mode command.
    QCOMPARE(rig.unit.received(), QByteArray("s=1\r\n"));
}

void TestCommands::stateDumpStopsTheWatchdogOnly()
{
    SessionRig rig(UnitAddress, SessionRig::Expiring);
    QVERIFY(rig.connectUnit(RemoteDump));
    rig.session.moveLevel(2, 9);
    QVERIFY(rig.unit.waitForReceived("m3=9\r\n"));

    // A full dump arrives while the level command is outstanding. Each position is its byte less
    // '0', so the bytes 0, <, A, Z, d, d give 0, 12, 17, 42, 52, 52. The watchdog stops, but the
    // session stays busy.
    QVERIFY(rig.deliver("dABC0<AZdd1"));
    QVERIFY(!rig.session.Timer1().isActive());
    QVERIFY(!rig.session.state().readyToSend());
    QCOMPARE(rig.levels(), (QList<int>{0, 12, 17, 42, 52, 52}));

    // Still outstanding: a move waits for the acknowledgement, then goes out.
    rig.session.moveLevel(2, 30);
    QVERIFY(rig.deliver("X"));
    QVERIFY(rig.unit.waitForReceived("m3=30\r\n"));
    QVERIFY(rig.deliver("X"));
    rig.session.moveLevel(2, 31);
    QVERIFY(rig.unit.waitForReceived("m3=31\r\n"));
    QCOMPARE(rig.unit.received(), QByteArray("m3=9\r\nm3=30\r\nm3=31\r\n"));
    QCOMPARE(rig.prompts.messages, QStringList());
}

void TestCommands::acknowledgementDropsAPartialReply()
{
    SessionRig rig(UnitAddress);
    QVERIFY(rig.connectUnit(RemoteDump));
    rig.session.moveLevel(0, 1);
    QVERIFY(rig.unit.waitForReceived("m1=1\r\n"));
    // Four bytes of a dump wait in the receive buffer for the rest.
    QVERIFY(rig.deliver("dABC"));
    QCOMPARE(rig.session.state().rxBuffer(), std::string("dABC"));

    // The acknowledgement empties the buffer, so the last seven bytes arrive with no leading d and
    // change no level. Input 1 keeps the 1 from the move, and the others keep the 20 from
    // RemoteDump.
    QVERIFY(rig.deliver("X"));
    QVERIFY(rig.session.state().readyToSend());
    QVERIFY(rig.session.state().rxBuffer().empty());
    QVERIFY(rig.deliver("0<AZdd1"));
    QCOMPARE(rig.levels(), (QList<int>{1, 20, 20, 20, 20, 20}));
}

void TestCommands::replies_data()
{
    // Each row gives the chunks the unit sends, followed by the positions, mode, reply and receive
    // buffer expected afterwards. A dump is d, three bytes, six position bytes and one mode byte,
    // eleven in all, and it is accepted however it is split. A position byte outside 0 to 52
    // leaves that fader where it was.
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
    // With CR LF attached, the 13 bytes are not taken as a dump: positions, mode and reply stay as
    // before, and nothing is left buffered.
    QTest::newRow("dump CR LF") << QByteArrayList{"dxyz0<AZdd0\r\n"} << before << "Remote" << shownBefore
                                << QByteArray();
    // Traced: / gives -1 and e gives 53, and 0xff and NUL are out of range too, so those faders
    // stay at 20. 5 gives 5, < gives 12, and the last byte 0 gives Local.
    QTest::newRow("positions out of range")
        << QByteArrayList{QByteArray("dxyz/5e\xff", 8) + "<" + QByteArray(1, '\0') + "0"}
        << QList<int>{20, 5, 20, 20, 12, 20} << "Local" << QString::fromLatin1("/5e\xff<", 5) + QChar(0) + "0"
        << QByteArray();
    // A report split into single bytes is still accepted once it is complete.
    QTest::newRow("s = 0 in three chunks") << QByteArrayList{"s", "=", "0"} << before << "Local" << "s=0"
                                           << QByteArray();
    // A report followed by CR LF is ignored, just like a dump with CR LF.
    QTest::newRow("s=0 CR LF") << QByteArrayList{"s=0\r\n"} << before << "Remote" << shownBefore << QByteArray();
    // Only 0 and 1 are modes, so s=2 changes nothing.
    QTest::newRow("s=2") << QByteArrayList{"s=2"} << before << "Remote" << shownBefore << QByteArray();
    // An X with nothing outstanding is still shown as the reply.
    QTest::newRow("X with nothing outstanding") << QByteArrayList{"X"} << before << "Remote" << "X" << QByteArray();
}

void TestCommands::replies()
{
    QFETCH(QByteArrayList, chunks);
    QFETCH(QList<int>, positions);
    QFETCH(QString, mode);
    QFETCH(QString, text2);
    QFETCH(QByteArray, buffer);
    SessionRig rig(UnitAddress);
    QVERIFY(rig.connectUnit(RemoteDump));

    for (const QByteArray &chunk : chunks)
        QVERIFY(rig.deliver(chunk));

    QCOMPARE(rig.levels(), positions);
    QCOMPARE(shownMode(rig), mode);
    QCOMPARE(rig.reply(), text2);
    // Every row ends with an empty buffer, and with the session neither updating nor busy.
    QCOMPARE(QByteArray::fromStdString(rig.session.state().rxBuffer()), buffer);
    QVERIFY(!rig.session.state().updating());
    QVERIFY(rig.session.state().readyToSend());
    // Positions set from the unit are not sent back.
    QCOMPARE(rig.unit.receivedUpToMarker(rig.session.sockMain()), QByteArray());
    QCOMPARE(rig.prompts.messages, QStringList());
}

void TestCommands::localModeRefusesLevels()
{
    SessionRig rig(UnitAddress);
    QVERIFY(rig.connectUnit(LocalDump));
    QCOMPARE(shownMode(rig), QStringLiteral("Local"));

    // In Local the move is refused: the operator is told, the fader still shows the new position,
    // and nothing is sent or held back.
    rig.session.moveLevel(3, 0);
    QCOMPARE(rig.prompts.messages, QStringList{SessionRig::LocalRefusal});
    QCOMPARE(rig.levels().at(3), 0);
    QVERIFY(rig.session.state().readyToSend());

    // Local does not block the mode buttons.
    rig.session.changeMode(protocol::Mode::Remote);
    QVERIFY(rig.unit.waitForReceived("s=1\r\n"));
    QVERIFY(rig.deliver("X"));
    rig.session.moveLevel(3, 1);
    QVERIFY(rig.unit.waitForReceived("m4=1\r\n"));

    // Told about Local also while a command is outstanding, rather than dropped in silence.
    QVERIFY(rig.deliver("s=0"));
    // s=0 is not an acknowledgement, so the m4 command is still outstanding.
    QVERIFY(!rig.session.state().readyToSend());
    rig.session.moveLevel(3, 2);
    QCOMPARE(rig.prompts.messages, (QStringList{SessionRig::LocalRefusal, SessionRig::LocalRefusal}));
    // Neither refused move reached the unit.
    QCOMPARE(rig.unit.received(), QByteArray("s=1\r\nm4=1\r\n"));
}

void TestCommands::linkDown_data()
{
    // Three actions, each tried on a link never made and on one the unit dropped, give six rows.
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
    SessionRig rig(UnitAddress);
    if (everConnected) {
        QVERIFY(rig.connectUnit(LocalDump));
        rig.unit.dropConnection();
        // QTRY waits for the controller to notice that the unit dropped the link.
        QTRY_VERIFY(rig.session.sockMain().state() != ClientSocket::Connected);
    }
    const QString modeBefore = shownMode(rig);
    const protocol::LinkStatus statusBefore = rig.status();

    if (action == "fader")
        rig.session.moveLevel(5, 12);
    else
        rig.session.changeMode(action == "Remote" ? protocol::Mode::Remote : protocol::Mode::Local);

    // Each action only prompts Please Connect. Nothing is sent, no watchdog starts, mode and
    // status stay as they were, and the sent-command box reads 0.
    QCOMPARE(rig.prompts.messages, QStringList{SessionRig::PleaseConnect});
    QCOMPARE(rig.session.sockMain().state(), 0);
    QVERIFY(!rig.session.Timer1().isActive());
    QCOMPARE(shownMode(rig), modeBefore);
    QCOMPARE(rig.status(), statusBefore);
    QCOMPARE(rig.sentCommand(), QStringLiteral("0"));
    // A fader move is still shown, although it was not sent.
    if (action == "fader")
        QCOMPARE(rig.levels().at(5), 12);
    QCOMPARE(rig.unit.received(), QByteArray());
}

void TestCommands::linkDownReleasesTheOutstandingCommand()
{
    SessionRig rig(UnitAddress);
    QVERIFY(rig.connectUnit(RemoteDump));
    rig.session.moveLevel(0, 10);
    QVERIFY(rig.unit.waitForReceived("m1=10\r\n"));
    rig.unit.dropConnection();
    QTRY_VERIFY(rig.session.sockMain().state() != ClientSocket::Connected);

    // The link is closed here, so that command can never be acknowledged: nothing is outstanding.
    rig.session.moveLevel(0, 11);
    QCOMPARE(rig.prompts.messages, QStringList{SessionRig::PleaseConnect});
    QVERIFY(rig.session.state().readyToSend());
    QVERIFY(!rig.session.Timer1().isActive());
}

void TestCommands::newConnectionReleasesTheOutstandingCommand()
{
    SessionRig rig(UnitAddress);
    QVERIFY(rig.connectUnit(RemoteDump));
    rig.session.moveLevel(0, 10);
    QVERIFY(rig.unit.waitForReceived("m1=10\r\n"));

    // Connecting again while m1=10 is outstanding sends a new dump request and frees the session,
    // so the next move goes straight out.
    rig.connectTo();
    QCOMPARE(rig.status(), protocol::LinkStatus::Connected);
    QVERIFY(rig.session.state().readyToSend());
    QVERIFY(!rig.session.Timer1().isActive());

    rig.session.moveLevel(0, 11);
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

    // Three starting modes times six events give eighteen rows. In a dump, a last byte of 1 gives
    // Remote and any other byte, such as x, gives Local.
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
    SessionRig rig(UnitAddress);
    QVERIFY(rig.connectUnit());
    if (!toStart.isEmpty())
        QVERIFY(rig.deliver(toStart));
    QCOMPARE(shownMode(rig), before);

    if (event.startsWith(QStringLiteral("click"))) {
        const bool remote = event.endsWith(QStringLiteral("Remote"));
        const QByteArray bytes = remote ? "s=1\r\n" : "s=0\r\n";
        rig.session.changeMode(remote ? protocol::Mode::Remote : protocol::Mode::Local);
        // Shown as soon as the command is handed over, before any acknowledgement.
        QCOMPARE(shownMode(rig), after);
        QCOMPARE(rig.sentCommand(), QString::fromLatin1(bytes));
        QCOMPARE(rig.reply(), QString());
        QVERIFY(rig.session.Timer1().isActive());
        QVERIFY(!rig.session.state().readyToSend());
        QVERIFY(rig.unit.waitForReceived(bytes));
        QCOMPARE(rig.unit.received(), bytes);
    } else {
        QVERIFY(rig.deliver(event.toLatin1()));
        QCOMPARE(shownMode(rig), after);
        // The reply shown is the whole three-byte report, or the last seven bytes of an
        // eleven-byte dump.
        QCOMPARE(rig.reply(), event.right(event.size() == 3 ? 3 : 7));
        QVERIFY(rig.session.state().readyToSend());
    }
    QCOMPARE(rig.prompts.messages, QStringList());
}

void TestCommands::modeClickWhileBusy()
{
    SessionRig rig(UnitAddress);
    QVERIFY(rig.connectUnit(LocalDump));
    rig.session.changeMode(protocol::Mode::Remote);
    QVERIFY(rig.unit.waitForReceived("s=1\r\n"));
    QVERIFY(rig.deliver("s=0")); // the unit reports Local; the Remote command is still outstanding

    // Both clicks come while the Remote command is outstanding and are dropped. The mode shown is
    // the unit's Local, and the sent and reply boxes are unchanged.
    rig.session.changeMode(protocol::Mode::Remote);
    rig.session.changeMode(protocol::Mode::Local);
    QCOMPARE(shownMode(rig), QStringLiteral("Local"));
    QCOMPARE(rig.sentCommand(), QStringLiteral("s=1\r\n"));
    QCOMPARE(rig.reply(), QStringLiteral("s=0"));

    // The same mode again is sent again.
    QVERIFY(rig.deliver("X"));
    rig.session.changeMode(protocol::Mode::Local);
    rig.session.changeMode(protocol::Mode::Local);
    QVERIFY(rig.deliver("X"));
    rig.session.changeMode(protocol::Mode::Local);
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
    SessionRig rig(UnitAddress);
    if (state != "not connected")
        QVERIFY(rig.connectUnit(RemoteDump));
    if (state == "command outstanding") {
        rig.session.moveLevel(1, 2);
        QVERIFY(rig.unit.waitForReceived("m2=2\r\n"));
    }
    const bool readyToSend = rig.session.state().readyToSend();
    const bool timerActive = rig.session.Timer1().isActive();
    const QString text1 = rig.sentCommand();

    // Clearing the reply leaves the sent command as it was, and neither clear touches the busy
    // state or the watchdog.
    rig.session.clearReply();
    QCOMPARE(rig.reply(), QString());
    QCOMPARE(rig.sentCommand(), text1);
    rig.session.clearSentCommand();
    QCOMPARE(rig.sentCommand(), QString());

    QCOMPARE(rig.session.state().readyToSend(), readyToSend);
    QCOMPARE(rig.session.Timer1().isActive(), timerActive);
    QCOMPARE(rig.prompts.messages, QStringList());
    if (state == "not connected")
        return;
    // Clearing changes nothing of what is sent next.
    if (state == "command outstanding")
        QVERIFY(rig.deliver("X"));
    // Only what is sent from here on is checked.
    rig.unit.clearReceived();
    rig.session.moveLevel(1, 3);
    QVERIFY(rig.unit.waitForReceived("m2=3\r\n"));
    QCOMPARE(rig.unit.received(), QByteArray("m2=3\r\n"));
    QCOMPARE(rig.sentCommand(), QStringLiteral("m2=3\r\n"));
}

QTEST_MAIN(TestCommands)
#include "tst_commands.moc"
