// One unit's session without any window, on a QCoreApplication: what it puts on the wire and
// what it signals, against a loopback unit of the test's own and against klv640-sim.
#include "link/unitsession.h"
#include "tests/sim/simprocess.h"
#include "tests/support/fakeunit.h"
#include "tests/support/timerorder.h"
#include "tests/support/updatefiles.h"
#include "update/format/texts.h"
#include "update/format/fileimport.h"
#include "update/importedupdate.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <sys/socket.h>

using protocol::LinkStatus;
using namespace std::chrono_literals;

namespace {

// Each server listens on its own loopback address, so the fake unit and the simulators can share
// one port without clashing.
const QHostAddress UnitAddress(QStringLiteral("127.0.0.44"));
const QHostAddress SimAddress(QStringLiteral("127.0.0.45"));
const QHostAddress NobodyAddress(QStringLiteral("127.0.0.46"));
const QHostAddress PeekedAddress(QStringLiteral("127.0.0.47"));
const QHostAddress ClosingSimAddress(QStringLiteral("127.0.0.48"));

// Every fader at position 20 ("D"), Remote.
const QByteArray RemoteDump = "dABCDDDDDD1";
// Channels 1 to 6 at 0, 12, 17, 42, 52, 52; Local.
const QByteArray LocalDump = "dxyz0<AZdd0";

// The message texts are Latin-1 string_views that need not end in NUL, so the length is passed
// explicitly.
QString message(std::string_view text) { return QString::fromLatin1(text.data(), qsizetype(text.size())); }

// Short timings for tests. Timer1 is later found with an interval equal to the 60 s given here.
SessionOptions quick(ConnectWait wait = ConnectWait::UntilConnected)
{
    SessionOptions options;
    options.timing = {1000ms, 60s};
    options.connectWait = wait;
    return options;
}

// A session and everything it says, with the unit's side at hand.
struct Fixture
{
    // The spies in the initializer list come after session in member order, so they attach to a
    // built session. load() is called only once they exist.
    explicit Fixture(SessionOptions options = quick())
        : session(options)
        , messages(&session, &UnitSession::operatorMessage)
        , statuses(&session.shown(), &ShownState::linkStatusChanged)
        , lost(&session, &UnitSession::lost)
    {
        session.load();
    }

    // Connects to the fake unit, which answers the dump command with `dump`.
    bool connect(const QByteArray &dump = RemoteDump)
    {
        // Each step returns false on failure, so the caller's QVERIFY stops the test there.
        if (!unit.listen())
            return false;
        // The spies exist before connectTo because connected may already have been emitted when it
        // returns, which the count() check before wait() allows for.
        QSignalSpy connected(&session, &UnitSession::connected);
        QSignalSpy applied(&session, &UnitSession::stateDumpApplied);
        session.connectTo(unit.address().toString(), FakeUnit::Port);
        if (!(connected.count() > 0 || connected.wait(5000)) || !unit.waitForReceived("dump\r\n"))
            return false;
        // The fake unit's answer is sent by hand. Waiting for stateDumpApplied makes sure the
        // session's state comes from this dump before the test goes on.
        unit.send(dump);
        if (!applied.wait(5000))
            return false;
        // The dump command is cleared, so later checks see only the commands the test causes.
        unit.clearReceived();
        return true;
    }

    LinkStatus status() const { return session.shown().linkStatus(); }

    // Declared first, the unit is destroyed last, after the session that talks to it.
    FakeUnit unit{UnitAddress};
    UnitSession session;
    QSignalSpy messages;
    QSignalSpy statuses;
    QSignalSpy lost;
};

// An update of `records` records (26 bytes each on the wire, header frame included).
bool importUpdate(ImportedUpdate &update, int records)
{
    // updateFileOf(n) goes out as n + 1 frames, as updateDelivery's 26 × 41 bytes for
    // updateFileOf(40) show. So records - 1 gives exactly records frames.
    const QByteArray file = updatefiles::updateFileOf(records - 1);
    update.tableToFill().recordCount = 1;
    if (updatefile::importFile(std::string_view(file.constData(), std::size_t(file.size())), update.tableToFill()).end
        != updatefile::ImportEnd::Imported)
        return false;
    update.imported();
    return true;
}

// What has reached the unit's receive queue in the kernel and its own side has not read yet,
// looked at without taking it: on loopback, bytes are there as soon as write() returns.
QByteArray waitingAt(const QTcpSocket &unit)
{
    char bytes[64];
    // MSG_PEEK leaves the bytes for the socket to read later, and MSG_DONTWAIT returns at once.
    // With nothing queued, recv gives no positive size and an empty array comes back. At most 64
    // bytes are looked at.
    const ssize_t size = ::recv(static_cast<int>(unit.socketDescriptor()), bytes, sizeof bytes, MSG_PEEK | MSG_DONTWAIT);
    return size > 0 ? QByteArray(bytes, size) : QByteArray();
}

} // namespace

class TestUnitSession : public QObject
{
    Q_OBJECT

private slots:
    void connectAsksForTheState();
    void connectWaitsItsFullTimeForTheWindow();
    void connectToNobody();
    void levelCommandAndAcknowledgement();
    void modeCommandAndReports();
    void busyMovesAreHeldBack();
    void confirmedIsWhatTheUnitTold();
    void confirmedForgottenWithTheLink_data();
    void confirmedForgottenWithTheLink();
    void refusals_data();
    void refusals();
    void watchdogExpiry();
    void peerClosing();
    void stateDumpTimeout();
    void updateDelivery();
    void commandOnTheWireBeforeItIsShown_data();
    void commandOnTheWireBeforeItIsShown();
    void sentCommandsTellTheirKind();
    void requestsWaitForTheStateAsked();
    void requestedModeWaitsForTheUnit();
    void transferCountsTheUpdateAlone();
    void transferTellsTheUnitClosed();
    void againstTheSimulatedUnit();
};

void TestUnitSession::connectAsksForTheState()
{
    Fixture f;
    QSignalSpy levels(&f.session.shown(), &ShownState::levelChanged);
    QSignalSpy modes(&f.session.shown(), &ShownState::modeChanged);
    QSignalSpy sent(&f.session, &UnitSession::commandSent);
    QVERIFY(f.connect(LocalDump));

    // The first status recorded is Connecting, before the Connected that holds now.
    QCOMPARE(f.statuses.first().first().value<LinkStatus>(), LinkStatus::Connecting);
    QCOMPARE(f.status(), LinkStatus::Connected);
    // Only the dump command went out while connecting.
    QCOMPARE(sent.count(), 1);
    QCOMPARE(sent.first().first().toByteArray(), QByteArray("dump\r\n"));
    const ShownState::Levels expected{0, 12, 17, 42, 52, 52};
    QCOMPARE(f.session.shown().levels(), expected);
    QCOMPARE(levels.count(), 6);
    QCOMPARE(f.session.shown().mode(), protocol::Mode::Local);
    QCOMPARE(modes.last().first().value<std::optional<protocol::Mode>>(), protocol::Mode::Local);
    // The shown reply is the dump without its 'd' and the three ignored bytes "xyz".
    QCOMPARE(f.session.shown().reply(), QStringLiteral("0<AZdd0"));
    QVERIFY(!f.session.state().updating());
    QVERIFY(f.session.state().readyToSend());
    QVERIFY(f.messages.isEmpty());
}

void TestUnitSession::connectWaitsItsFullTimeForTheWindow()
{
    SessionOptions options = quick(ConnectWait::Full);
    options.timing.connectWait = 300ms;
    Fixture f(options);
    QVERIFY(f.unit.listen());
    QElapsedTimer clock;
    clock.start();
    // With ConnectWait::Full the call returns only after the whole 300 ms has passed, handling
    // events meanwhile. The port is given as text and is the one the fake unit listens on.
    f.session.connectTo(f.unit.address().toString(), QStringLiteral("10001"));
    // Inside the call the whole wait passed, events handled: the unit has been asked.
    QVERIFY(clock.elapsed() >= 300);
    QCOMPARE(f.status(), LinkStatus::Connected);
    QVERIFY(f.unit.waitForReceived("dump\r\n"));
    // Timer1 carries the 60 s interval and is idle, since no command waits for an X.
    QCOMPARE(f.session.Timer1().interval(), 60000);
    QVERIFY(!f.session.Timer1().isActive());
}

void TestUnitSession::connectToNobody()
{
    Fixture f;
    QSignalSpy failed(&f.session, &UnitSession::connectFailed);
    // Nothing listens at this address, so the connect fails. Neither an operator message nor lost
    // follows a link that never came up.
    f.session.connectTo(NobodyAddress.toString(), FakeUnit::Port);
    QVERIFY(failed.wait(5000));
    QCOMPARE(f.status(), LinkStatus::ConnectFailed);
    QVERIFY(f.messages.isEmpty());
    QVERIFY(f.lost.isEmpty());
}

void TestUnitSession::levelCommandAndAcknowledgement()
{
    Fixture f;
    QVERIFY(f.connect());
    QSignalSpy acknowledged(&f.session, &UnitSession::acknowledged);
    QSignalSpy replies(&f.session.shown(), &ShownState::replyChanged);

    // Channel index 2 goes out as m3. The shown level changes before any acknowledgement, and the
    // reply display is cleared first, with an empty string.
    f.session.moveLevel(2, 5);
    QCOMPARE(f.session.shown().level(2), 5);
    QCOMPARE(f.session.shown().sentCommand(), QStringLiteral("m3=5\r\n"));
    QCOMPARE(replies.first().first().toString(), QString());
    // Until the X the channel is busy and Timer1 runs. The X stops the timer and frees the
    // channel.
    QVERIFY(!f.session.state().readyToSend());
    QVERIFY(f.session.Timer1().isActive());
    QVERIFY(f.unit.waitForReceived("m3=5\r\n"));

    f.unit.send("X");
    QVERIFY(acknowledged.wait(5000));
    QVERIFY(f.session.state().readyToSend());
    QVERIFY(!f.session.Timer1().isActive());
    QCOMPARE(f.session.shown().reply(), QStringLiteral("X"));

    f.session.clearReply();
    f.session.clearSentCommand();
    QCOMPARE(f.session.shown().reply(), QString());
    QCOMPARE(f.session.shown().sentCommand(), QString());
}

void TestUnitSession::modeCommandAndReports()
{
    Fixture f;
    QVERIFY(f.connect());
    QSignalSpy reports(&f.session, &UnitSession::modeReported);

    // The request for Local is Local mode's "s=0" on the wire.
    f.session.changeMode(protocol::Mode::Local);
    // Shown at once, before the unit acknowledges.
    QCOMPARE(f.session.shown().mode(), protocol::Mode::Local);
    QVERIFY(f.unit.waitForReceived("s=0\r\n"));
    f.unit.send("X");
    QTRY_VERIFY(f.session.state().readyToSend());

    // The unit's front panel: reported whenever it happens.
    f.unit.send("s=1");
    QVERIFY(reports.wait(5000));
    // The unsolicited report updates both the signal and the shown mode and reply.
    QCOMPARE(reports.first().first().value<protocol::Mode>(), protocol::Mode::Remote);
    QCOMPARE(f.session.shown().mode(), protocol::Mode::Remote);
    QCOMPARE(f.session.shown().reply(), QStringLiteral("s=1"));
}

void TestUnitSession::busyMovesAreHeldBack()
{
    Fixture f;
    QVERIFY(f.connect());
    // The first move goes out at once. Positions 11 and 12 arrive while it waits for its X.
    f.session.moveLevel(0, 10);
    f.session.moveLevel(0, 11);
    f.session.moveLevel(0, 12);
    QVERIFY(f.unit.waitForReceived("m1=10\r\n"));
    f.unit.clearReceived();
    f.unit.send("X");
    // Once free, the fader goes out where it stands now, once.
    QVERIFY(f.unit.waitForReceived("m1=12\r\n"));
    f.unit.send("X");
    QTRY_VERIFY(f.session.state().readyToSend());
    // After the clear only m1=12 arrived, so position 11 was never sent.
    QCOMPARE(f.unit.receivedUpToMarker(f.session.sockMain()), QByteArray("m1=12\r\n"));
}

void TestUnitSession::confirmedIsWhatTheUnitTold()
{
    Fixture f;
    // Before any link nothing is confirmed: no levels and no mode.
    const ConfirmedState &confirmed = f.session.confirmed();
    QCOMPARE(confirmed.levels(), ConfirmedState::Levels{});
    QVERIFY(!confirmed.mode());
    QSignalSpy levels(&confirmed, &ConfirmedState::levelChanged);
    QSignalSpy modes(&confirmed, &ConfirmedState::modeChanged);
    QSignalSpy acknowledged(&f.session, &UnitSession::acknowledged);

    // The state dump: every level and the mode.
    QVERIFY(f.connect(RemoteDump));
    // 'D' is 68, so RemoteDump confirms position 20 on every channel, with six level signals and
    // one mode signal.
    QCOMPARE(confirmed.levels(), (ConfirmedState::Levels{20, 20, 20, 20, 20, 20}));
    QCOMPARE(confirmed.mode(), std::optional(protocol::Mode::Remote));
    QCOMPARE(levels.count(), 6);
    QCOMPARE(modes.count(), 1);
    levels.clear();
    modes.clear();

    // A level sent is shown at once and confirmed only by its acknowledgement.
    f.session.moveLevel(2, 5);
    QVERIFY(f.unit.waitForReceived("m3=5\r\n"));
    QCOMPARE(f.session.shown().level(2), 5);
    // Confirmed stays at the dump's 20 until the X comes.
    QCOMPARE(confirmed.level(2), std::optional(20));
    QVERIFY(levels.isEmpty());
    f.unit.send("X");
    QVERIFY(acknowledged.wait(5000));
    QCOMPARE(confirmed.level(2), std::optional(5));
    QCOMPARE(levels.count(), 1);
    QCOMPARE(levels.takeFirst(), (QVariantList{2, 5}));

    // So is a mode.
    f.session.changeMode(protocol::Mode::Local);
    QVERIFY(f.unit.waitForReceived("s=0\r\n"));
    QCOMPARE(f.session.shown().mode(), protocol::Mode::Local);
    QCOMPARE(confirmed.mode(), std::optional(protocol::Mode::Remote));
    f.unit.send("X");
    QVERIFY(acknowledged.wait(5000));
    QCOMPARE(confirmed.mode(), std::optional(protocol::Mode::Local));
    QCOMPARE(modes.count(), 1);

    // An "X" with no command outstanding confirms nothing; the unit's own report does.
    f.unit.send("X");
    QVERIFY(acknowledged.wait(5000));
    f.unit.send("s=1");
    QTRY_COMPARE(confirmed.mode(), std::optional(protocol::Mode::Remote));
    // Channel 3 keeps the 5 its X confirmed.
    QCOMPARE(confirmed.levels(), (ConfirmedState::Levels{20, 20, 5, 20, 20, 20}));
    QCOMPARE(levels.count(), 0);
    QCOMPARE(modes.count(), 2);

    // A dump confirms what it tells, and a position it does not give keeps its value.
    levels.clear();
    f.session.askForState();
    QVERIFY(f.unit.waitForReceived("dump\r\n"));
    // '~' (126) gives 78, which is out of range, so channel 3 keeps its 5. Only the other five
    // channels change and signal.
    f.unit.send("dxyz0<~Zdd0");
    QTRY_COMPARE(confirmed.mode(), std::optional(protocol::Mode::Local));
    QCOMPARE(confirmed.levels(), (ConfirmedState::Levels{0, 12, 5, 42, 52, 52}));
    QCOMPARE(levels.count(), 5);
}

void TestUnitSession::confirmedForgottenWithTheLink_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("the unit closes") << "the unit closes";
    QTest::newRow("no acknowledgement in time") << "watchdog";
    QTest::newRow("closed here") << "close";
    QTest::newRow("a new connect") << "connect";
}

// With a level sent and not acknowledged when the link goes: nothing is confirmed any more,
// and the level never was.
void TestUnitSession::confirmedForgottenWithTheLink()
{
    // Each row ends the link a different way while m1=7 is unacknowledged.
    QFETCH(QString, how);
    SessionOptions options = quick();
    // At 300 ms the watchdog row ends within the 5 s wait.
    options.timing.watchdogAfterConnect = 300ms;
    Fixture f(options);
    QVERIFY(f.connect(RemoteDump));
    const ConfirmedState &confirmed = f.session.confirmed();
    QSignalSpy forgotten(&confirmed, &ConfirmedState::forgotten);
    QSignalSpy levels(&confirmed, &ConfirmedState::levelChanged);
    f.session.moveLevel(0, 7);
    QVERIFY(f.unit.waitForReceived("m1=7\r\n"));
    if (how == "the unit closes") {
        f.unit.dropConnection();
        QVERIFY(f.lost.wait(5000));
    } else if (how == "watchdog") {
        QVERIFY(f.lost.wait(5000));
    } else if (how == "close") {
        // The test checks forgotten right after close() returns, with no wait.
        f.session.close();
    } else {
        // A new connectTo while a link is up replaces that link.
        f.unit.clearReceived();
        f.session.connectTo(f.unit.address().toString(), FakeUnit::Port);
        QVERIFY(f.unit.waitForReceived("dump\r\n"));
    }
    QCOMPARE(forgotten.count(), 1);
    QCOMPARE(confirmed.levels(), ConfirmedState::Levels{});
    QVERIFY(!confirmed.mode());
    if (how == "connect") {
        // An "X" for the old link's command confirms nothing on the new one.
        QSignalSpy acknowledged(&f.session, &UnitSession::acknowledged);
        // This X answers the old link's m1=7 and must not confirm position 7 on the new link.
        f.unit.send("X");
        QVERIFY(acknowledged.wait(5000));
        QCOMPARE(confirmed.levels(), ConfirmedState::Levels{});
        f.unit.send(LocalDump);
        QTRY_COMPARE(confirmed.mode(), std::optional(protocol::Mode::Local));
        QCOMPARE(confirmed.levels(), (ConfirmedState::Levels{0, 12, 17, 42, 52, 52}));
        // LocalDump confirms all six channels, one signal each.
        QCOMPARE(levels.count(), 6);
    } else {
        QVERIFY(levels.isEmpty());
    }
}

void TestUnitSession::refusals_data()
{
    QTest::addColumn<bool>("connect");
    QTest::addColumn<QByteArray>("dump");
    QTest::addColumn<bool>("evenInLocal");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QByteArray>("sent");

    const QString pleaseConnect = message(protocol::message::PleaseConnect);
    const QString localRefusal = message(protocol::message::LocalRefusal);
    // With no link, the move is refused with PleaseConnect. With Local shown, it is refused with
    // LocalRefusal and nothing is sent. With InLocal::Send, m4=30 goes out anyway with no message.
    QTest::newRow("no link") << false << QByteArray() << false << QStringList{pleaseConnect} << QByteArray();
    QTest::newRow("Local shown") << true << LocalDump << false << QStringList{localRefusal} << QByteArray();
    QTest::newRow("Local shown, sent all the same") << true << LocalDump << true << QStringList() << QByteArray("m4=30\r\n");
}

void TestUnitSession::refusals()
{
    QFETCH(bool, connect);
    QFETCH(QByteArray, dump);
    QFETCH(bool, evenInLocal);
    QFETCH(QStringList, messages);
    QFETCH(QByteArray, sent);

    Fixture f;
    if (connect)
        QVERIFY(f.connect(dump));
    f.session.moveLevel(3, 30, evenInLocal ? UnitSession::InLocal::Send : UnitSession::InLocal::Refuse);
    // The level is shown whatever becomes of the move.
    QCOMPARE(f.session.shown().level(3), 30);
    QStringList shown;
    // The messages are the first arguments of operatorMessage, in the order emitted.
    for (const QList<QVariant> &arguments : f.messages)
        shown.append(arguments.first().toString());
    QCOMPARE(shown, messages);
    if (connect)
        QCOMPARE(f.unit.receivedUpToMarker(f.session.sockMain()), sent);
    else
        QVERIFY(!f.session.isConnected());
}

void TestUnitSession::watchdogExpiry()
{
    SessionOptions options = quick();
    // The second move is held back behind the first, and with no X the watchdog ends the link
    // after 200 ms.
    options.timing.watchdogAfterConnect = 200ms;
    Fixture f(options);
    QVERIFY(f.connect());
    f.session.moveLevel(0, 3);
    f.session.moveLevel(0, 4);
    QVERIFY(f.lost.wait(5000));

    // Exactly one message, LostConnection.
    QCOMPARE(f.messages.count(), 1);
    QCOMPARE(f.messages.first().first().toString(), message(protocol::message::LostConnection));
    QCOMPARE(f.status(), LinkStatus::NotConnected);
    QVERIFY(!f.session.isConnected());
    QVERIFY(!f.session.Timer1().isActive());
    QVERIFY(f.session.state().readyToSend());
    // The move held back was forgotten with the link: the next one asks for a connect.
    f.session.moveLevel(1, 9);
    QCOMPARE(f.messages.last().first().toString(), message(protocol::message::PleaseConnect));
}

void TestUnitSession::peerClosing()
{
    Fixture f;
    QVERIFY(f.connect());
    f.session.moveLevel(0, 3);
    QVERIFY(f.unit.waitForReceived("m1=3\r\n"));
    // The unit closing while m1=3 waits also gives lost, but unlike the watchdog it gives no
    // operator message.
    f.unit.dropConnection();
    QVERIFY(f.lost.wait(5000));

    // Shown at once, no message, and the channel free as after the watchdog.
    QCOMPARE(f.status(), LinkStatus::NotConnected);
    QVERIFY(f.messages.isEmpty());
    QVERIFY(!f.session.Timer1().isActive());
    QVERIFY(f.session.state().readyToSend());
}

void TestUnitSession::stateDumpTimeout()
{
    SessionOptions options = quick();
    // The fake unit never answers the dump by itself, so stateDumpMissing is due after 200 ms.
    options.stateDumpTimeout = 200ms;
    Fixture f(options);
    QSignalSpy missing(&f.session, &UnitSession::stateDumpMissing);
    QVERIFY(f.unit.listen());
    f.session.connectTo(f.unit.address().toString(), FakeUnit::Port);
    QVERIFY(missing.wait(5000));

    // Asked again and answered: no more complaints.
    missing.clear();
    f.session.askForState();
    QVERIFY(f.unit.waitForReceived("dump\r\n"));
    f.unit.send(RemoteDump);
    QTRY_COMPARE(f.session.shown().mode(), protocol::Mode::Remote);
    // The session's wait, started before, would have fallen due by now had the answer not ended it.
    QVERIFY(letTimersFallDue(2 * *options.stateDumpTimeout));
    QVERIFY(missing.isEmpty());
}

void TestUnitSession::updateDelivery()
{
    Fixture f;
    ImportedUpdate update;
    QSignalSpy ended(&f.session, &UnitSession::deliveryEnded);

    // An update not yet imported is refused with PleaseImportFirst.
    f.session.sendUpdate(update);
    QCOMPARE(f.messages.count(), 1);
    QCOMPARE(f.messages.first().first().toString(), message(updatefile::message::PleaseImportFirst));

    // 40 records plus the header frame, at 26 bytes each.
    const QByteArray file = updatefiles::updateFileOf(40);
    const QByteArrayList lines = updatefiles::recordLinesOf(40, 16);
    update.tableToFill().recordCount = 1;
    QCOMPARE(updatefile::importFile(std::string_view(file.constData(), std::size_t(file.size())), update.tableToFill()).end,
             updatefile::ImportEnd::Imported);
    update.imported();

    // Imported but with no link, the session only shows NotConnectedToHost.
    f.session.sendUpdate(update);
    QCOMPARE(f.status(), LinkStatus::NotConnectedToHost);

    QVERIFY(f.connect());
    QSignalSpy started(&f.session, &UnitSession::deliveryStarted);
    f.session.sendUpdate(update);
    QCOMPARE(f.status(), LinkStatus::SendingData);
    QCOMPARE(started.count(), 1);
    // 26 × 41 = 1066 bytes, the whole update, given when the delivery starts and again when the
    // unit has taken it.
    const qint64 total = 26 * 41;
    QCOMPARE(started.first().first().toLongLong(), total);
    QVERIFY(ended.wait(5000));
    QCOMPARE(ended.first().at(0).value<UnitSession::Delivery>(), UnitSession::Delivery::Taken);
    QCOMPARE(ended.first().at(1).toLongLong(), total);
    QVERIFY(f.unit.waitForReceivedSize(total));
    // The fake unit received exactly the expected frames, in order.
    QCOMPARE(f.unit.received(), updatefiles::expectedTransfer(updatefiles::SourceHeader, lines));
}

void TestUnitSession::commandOnTheWireBeforeItIsShown_data()
{
    QTest::addColumn<bool>("level");
    QTest::addColumn<QByteArray>("command");
    QTest::newRow("level") << true << QByteArray("m3=9\r\n");
    QTest::newRow("mode") << false << QByteArray("s=0\r\n");
}

void TestUnitSession::commandOnTheWireBeforeItIsShown()
{
    QFETCH(bool, level);
    QFETCH(QByteArray, command);

    // A plain QTcpServer stands here in place of FakeUnit, so the test holds the raw socket whose
    // kernel queue waitingAt peeks.
    QTcpServer server;
    QVERIFY(server.listen(PeekedAddress));
    UnitSession session(quick());
    session.load();
    QSignalSpy applied(&session, &UnitSession::stateDumpApplied);
    session.connectTo(PeekedAddress.toString(), server.serverPort());
    QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), 5000);
    QTcpSocket *unit = server.nextPendingConnection();
    // The dump command is six bytes. Reading them out empties the queue, so later peeks see only
    // the new command.
    QTRY_COMPARE_WITH_TIMEOUT(unit->bytesAvailable(), qint64(6), 5000);
    QCOMPARE(unit->readAll(), QByteArray("dump\r\n"));
    unit->write(RemoteDump);
    QVERIFY(applied.wait(5000));
    // Nothing more waits after the dump, so any bytes seen later come from the command below.
    QVERIFY(waitingAt(*unit).isEmpty());

    // Whatever runs on the shown state's signals (a repaint, feedback to clients) runs once
    // the unit has the command.
    QByteArrayList atSignals;
    const ShownState &shown = session.shown();
    if (level)
        connect(&shown, &ShownState::levelChanged, this, [&] { atSignals << waitingAt(*unit); });
    else
        connect(&shown, &ShownState::modeChanged, this, [&] { atSignals << waitingAt(*unit); });
    // Each slot records what has reached the unit's queue at the moment its signal runs.
    connect(&shown, &ShownState::sentCommandChanged, this, [&] { atSignals << waitingAt(*unit); });
    connect(&shown, &ShownState::replyChanged, this, [&] { atSignals << waitingAt(*unit); });
    if (level)
        session.moveLevel(2, 9);
    else
        session.changeMode(protocol::Mode::Local);
    // Three signals ran once each (the level or mode, the sent command and the reply), and each
    // found the whole command already queued at the unit.
    QCOMPARE(atSignals, QByteArrayList(3, command));
}

void TestUnitSession::sentCommandsTellTheirKind()
{
    Fixture f;
    QSignalSpy sent(&f.session, &UnitSession::commandSent);
    // commandSent carries the bytes first and their kind second.
    const auto kinds = [&] {
        QList<CommandKind> told;
        for (const QList<QVariant> &signal : std::as_const(sent))
            told << signal.at(1).value<CommandKind>();
        return told;
    };
    QVERIFY(f.connect());
    f.session.moveLevel(0, 3);
    QVERIFY(f.unit.waitForReceived("m1=3\r\n"));
    f.unit.send("X");
    // Waiting until the session is free makes sure the next command is not held back.
    QTRY_VERIFY(f.session.isFree());
    f.session.changeMode(protocol::Mode::Local);
    QVERIFY(f.unit.waitForReceived("s=0\r\n"));
    f.unit.send("X");
    QTRY_VERIFY(f.session.isFree());
    f.session.askForState();
    QVERIFY(f.unit.waitForReceived("dump\r\n"));
    f.unit.send(LocalDump);
    QTRY_VERIFY(!f.session.stateRequested());
    ImportedUpdate update;
    QVERIFY(importUpdate(update, 3));
    f.session.sendUpdate(update);

    // The connect's own dump request comes first, and askForState adds a second.
    QCOMPARE(kinds(), (QList<CommandKind>{CommandKind::StateRequest, CommandKind::Level, CommandKind::Mode,
                                          CommandKind::StateRequest, CommandKind::UpdateFrames}));
    // A level command that ends in a frame's length, and an update told as one write.
    QCOMPARE(sent.at(1).at(0).toByteArray(), QByteArray("m1=3\r\n"));
    // The three-frame update is reported as one send of 3 × 26 = 78 bytes.
    QCOMPARE(sent.at(4).at(0).toByteArray().size(), 3 * 26);
}

void TestUnitSession::requestsWaitForTheStateAsked()
{
    Fixture f;
    QVERIFY(f.connect());
    QSignalSpy sent(&f.session, &UnitSession::commandSent);
    f.session.askForState();
    QVERIFY(f.session.stateRequested());
    QVERIFY(f.unit.waitForReceived("dump\r\n"));
    f.unit.clearReceived();
    // Asked while the dump is awaited: nothing goes out, the latest of each channel is kept.
    f.session.requestLevel(0, 5);
    f.session.requestLevel(3, 8);
    f.session.requestLevel(0, 7);
    f.session.requestLevel(5, 20);
    f.session.requestMode(protocol::Mode::Local);
    // Only the dump command has gone out since the spy began.
    QCOMPARE(sent.count(), 1);

    // The dump says channel 6 stands at 20 already (it is not sent), the others go in the order
    // first asked, each once the one before is acknowledged, and the mode last.
    f.unit.send(RemoteDump);
    QVERIFY(f.unit.waitForReceived("m1=7\r\n"));
    QVERIFY(!f.session.stateRequested());
    f.unit.send("X");
    QVERIFY(f.unit.waitForReceived("m4=8\r\n"));
    f.unit.send("X");
    QVERIFY(f.unit.waitForReceived("s=0\r\n"));
    f.unit.send("X");
    QTRY_VERIFY(f.session.isFree());
    QCOMPARE(f.unit.receivedUpToMarker(f.session.sockMain()), QByteArray("m1=7\r\nm4=8\r\ns=0\r\n"));
    // With channel 6 already at 20, it never went out.
    QCOMPARE(f.session.confirmed().levels(), (ConfirmedState::Levels{7, 20, 20, 8, 20, 20}));
    QCOMPARE(f.session.confirmed().mode(), protocol::Mode::Local);

    // Held back behind a dump that never comes, nothing reaches the next link.
    f.session.askForState();
    f.session.requestLevel(1, 30);
    QVERIFY(f.unit.waitForReceived("dump\r\n"));
    // close() while the dump is still awaited drops the held m2=30.
    f.session.close();
    f.unit.clearReceived();
    QVERIFY(f.connect());
    QVERIFY(!f.session.stateRequested());
    QVERIFY(f.session.isFree());
    // RemoteDump already puts channel index 2 at 20, so nothing is sent. The empty result also
    // shows m2=30 never went out.
    f.session.requestLevel(2, 20);
    QCOMPARE(f.unit.receivedUpToMarker(f.session.sockMain()), QByteArray());
}

void TestUnitSession::requestedModeWaitsForTheUnit()
{
    Fixture f;
    QVERIFY(f.connect(RemoteDump));
    QSignalSpy sent(&f.session, &UnitSession::commandSent);
    // The unit's own mode already: nothing to send.
    f.session.requestMode(protocol::Mode::Remote);
    QVERIFY(sent.isEmpty());
    // Behind an outstanding level command the latest mode asked waits for its "X".
    f.session.requestLevel(1, 3);
    QVERIFY(!f.session.isFree());
    f.session.requestMode(protocol::Mode::Local);
    QVERIFY(f.unit.waitForReceived("m2=3\r\n"));
    f.unit.send("X");
    QVERIFY(f.unit.waitForReceived("s=0\r\n"));
    f.unit.send("X");
    QTRY_VERIFY(f.session.isFree());
    QCOMPARE(f.unit.receivedUpToMarker(f.session.sockMain()), QByteArray("m2=3\r\ns=0\r\n"));
}

void TestUnitSession::transferCountsTheUpdateAlone()
{
    Fixture f;
    // The unit reads nothing and takes little: most of the first update stays queued here.
    f.unit.setReceiveBufferSize(4096);
    QVERIFY(f.connect());
    f.unit.setReading(false);
    ImportedUpdate first;
    QVERIFY(importUpdate(first, 4000));
    ImportedUpdate second;
    QVERIFY(importUpdate(second, 40));
    f.session.sendUpdate(first);
    // More than the second update's 40 × 26 = 1040 bytes is still undelivered, so none of the
    // second can have left when it starts.
    QTRY_VERIFY_WITH_TIMEOUT(f.session.sockMain().undeliveredBytes() > 40 * 26, 5000);

    QSignalSpy started(&f.session, &UnitSession::deliveryStarted);
    QSignalSpy progress(&f.session, &UnitSession::deliveryProgress);
    QSignalSpy ended(&f.session, &UnitSession::deliveryEnded);
    // The second update is counted alone: a size of 1040 and nothing taken.
    f.session.sendUpdate(second);
    QCOMPARE(started.count(), 1);
    QCOMPARE(started.first().first().toLongLong(), qint64(40 * 26));
    UpdateTransfer::Figures figures = f.session.transfer().figures();
    QCOMPARE(figures.size, qint64(40 * 26));
    QCOMPARE(figures.taken, qint64(0));
    // While the first update's bytes go, none of the second's count as taken.
    QTRY_VERIFY(progress.count() >= 3);
    for (const QList<QVariant> &signal : std::as_const(progress))
        QCOMPARE(signal.first().toLongLong(), qint64(0));
    // Elapsed time counts from the second update's start, even while none of it is taken.
    QVERIFY(f.session.transfer().figures().elapsed > 0ms);

    // Once the unit reads again both updates drain, and the second ends Taken with all 1040 bytes.
    f.unit.setReading(true);
    QVERIFY(ended.wait(10000));
    QCOMPARE(ended.first().at(0).value<UnitSession::Delivery>(), UnitSession::Delivery::Taken);
    QCOMPARE(ended.first().at(1).toLongLong(), qint64(40 * 26));
    figures = f.session.transfer().figures();
    QCOMPARE(figures.taken, qint64(40 * 26));
    // The unit stayed open, so unitClosed is false.
    QVERIFY(!figures.unitClosed);
}

void TestUnitSession::transferTellsTheUnitClosed()
{
    // The unit closes in the turn it reads the update's last byte (the dump command before
    // it); its close acknowledges every byte, which no earlier look may have seen.
    SimProcess sim(ClosingSimAddress);
    // 6 is the dump command's length and 40 × 26 is the update's, so the simulator closes on the
    // update's last byte.
    QVERIFY(sim.start({QStringLiteral("--close-after-bytes"), QString::number(6 + 40 * 26)}));
    Fixture f;
    QSignalSpy applied(&f.session, &UnitSession::stateDumpApplied);
    // The simulator answers the dump itself, with no help from the test.
    f.session.connectTo(sim.address().toString(), FakeUnit::Port);
    QVERIFY(applied.wait(5000));
    ImportedUpdate update;
    QVERIFY(importUpdate(update, 40));
    QSignalSpy ended(&f.session, &UnitSession::deliveryEnded);
    f.session.sendUpdate(update);
    QVERIFY(ended.wait(5000));
    QCOMPARE(ended.first().at(0).value<UnitSession::Delivery>(), UnitSession::Delivery::Taken);
    const UpdateTransfer::Figures figures = f.session.transfer().figures();
    QCOMPARE(figures.size, qint64(40 * 26));
    QCOMPARE(figures.taken, qint64(40 * 26));
    QVERIFY(figures.unitClosed);
}

void TestUnitSession::againstTheSimulatedUnit()
{
    SimProcess sim(SimAddress);
    // The simulator starts with these positions and Local mode, which the first dump must show.
    QVERIFY(sim.start({QStringLiteral("--levels"), QStringLiteral("0,6,12,18,24,52"), QStringLiteral("--mode"),
                       QStringLiteral("local")}));
    Fixture f;
    QSignalSpy applied(&f.session, &UnitSession::stateDumpApplied);
    f.session.connectTo(sim.address().toString(), FakeUnit::Port);
    QVERIFY(applied.wait(5000));
    const ShownState::Levels expected{0, 6, 12, 18, 24, 52};
    QCOMPARE(f.session.shown().levels(), expected);
    QCOMPARE(f.session.shown().mode(), protocol::Mode::Local);

    QSignalSpy acknowledged(&f.session, &UnitSession::acknowledged);
    f.session.changeMode(protocol::Mode::Remote);
    // Each command waits for its X before the next one is given.
    QVERIFY(acknowledged.wait(5000));
    f.session.moveLevel(5, 7);
    QVERIFY(acknowledged.wait(5000));
    // The simulator's log shows channel index 5 going out as m6=7.
    QVERIFY(sim.waitForLog("m6=7"));

    // The unit's own word, read back.
    applied.clear();
    f.session.askForState();
    QVERIFY(applied.wait(5000));
    // Read back, channel 6 is at 7 and the mode is Remote, as the unit now holds them.
    const ShownState::Levels after{0, 6, 12, 18, 24, 7};
    QCOMPARE(f.session.shown().levels(), after);
    QCOMPARE(f.session.shown().mode(), protocol::Mode::Remote);
    QVERIFY(f.messages.isEmpty());
}

// QTEST_GUILESS_MAIN gives a QCoreApplication, whose event loop the sockets, timers and signal
// spies need.
QTEST_GUILESS_MAIN(TestUnitSession)
#include "tst_unitsession.moc"
