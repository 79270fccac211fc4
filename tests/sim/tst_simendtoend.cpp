// End to end: the real controller window (offscreen) against klv640-sim running as a process of
// its own on a loopback address, worked as an operator works it.
#include "app/controllerwindow.h"
#include "app/fader.h"
#include "tests/sim/objcopyimage.h"
#include "tests/sim/simprocess.h"
#include "app/modebuttons.h"
#include "tests/support/updatefiles.h"
#include "tests/support/windowrig.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <map>

using namespace std::chrono_literals;
using updatefiles::recordLine;

namespace {

const QString LostLink = WindowRig::LostLink;
const QString PleaseConnect = WindowRig::PleaseConnect;
const QString Imported = QStringLiteral("Update imported ok");

// A short connect wait; a watchdog that expires soon enough for a test to wait for it.
constexpr LinkTiming Quick{500ms, 1500ms};
// A watchdog that never expires within a test: what ends the link is the unit alone.
constexpr LinkTiming Patient{500ms, 600s};

const QString Incomplete = QStringLiteral("Update not sent completely\rPlease Re-connect and send again");

// The unit's start levels in these tests, and the positions they show as, channel 1 first.
const QStringList StartLevels{QStringLiteral("--levels"), QStringLiteral("12,18,24,30,36,6")};
const QList<int> StartPositions{12, 18, 24, 30, 36, 6};
const QList<int> Untouched{52, 52, 52, 52, 52, 52};

// Each test takes the next of its loopback addresses, 127.0.0.84 to 127.0.0.99.
QHostAddress nextAddress()
{
    static int last = 99;
    last = last == 99 ? 84 : last + 1;
    return QHostAddress(QStringLiteral("127.0.0.%1").arg(last));
}

} // namespace

// The window and the unit it talks to.
class SimRig : public WindowRig
{
public:
    explicit SimRig(LinkTiming timing = Quick)
        : WindowRig(timing)
        , unit(nextAddress())
    {
    }

    bool start(const QStringList &switches)
    {
        return unit.start(switches + QStringList{QStringLiteral("--pause"), QStringLiteral("80")});
    }

    using WindowRig::pressConnect;
    // Types the unit's address and presses Connect; returns once the Connect handler is done.
    void pressConnect() { pressConnect(address()); }

    // Starts the unit at the start levels (unless the switches say otherwise) and connects.
    bool startAndConnect(const QStringList &switches = {})
    {
        if (!start(StartLevels + switches)) {
            m_problem = "the unit did not start: " + unit.log();
            return false;
        }
        pressConnect();
        if (window.Label3->text() != QStringLiteral("Connected")) {
            m_problem = "Label3 shows \"" + window.Label3->text().toUtf8() + "\"; the unit's log: " + unit.log();
            return false;
        }
        return true;
    }
    const char *problem() const { return m_problem.constData(); }

    QString address() const { return unit.address().toString(); }

    SimProcess unit;

private:
    QByteArray m_problem;
};

class TestSimEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void connectShowsUnit_data();
    void connectShowsUnit();
    void faderMoveSetsUnitLevel();
    void fastDragEndsWhereTheFaderStops();
    void modeSwitchesBothWays();
    void frontPanelRecoloursButtons();
    void unacknowledgedCommandLosesLink_data();
    void unacknowledgedCommandLosesLink();
    void repliesInPieces_data();
    void repliesInPieces();
    void joinedRepliesAreNoAcknowledgement();
    void unitDropsConnection();
    void linkEndedByTheUnitIsShown_data();
    void linkEndedByTheUnitIsShown();
    void linkEndedDuringAnUpdateIsShown_data();
    void linkEndedDuringAnUpdateIsShown();
    void lateAcceptance();
    void garbageBetweenReplies();
    void updateArrivesByteExact_data();
    void updateArrivesByteExact();
};

void TestSimEndToEnd::initTestCase()
{
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QVERIFY2(QFile::exists(SimProcess::program()), qPrintable(SimProcess::program()));
}

void TestSimEndToEnd::connectShowsUnit_data()
{
    QTest::addColumn<QString>("levels");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QList<int>>("positions");
    QTest::addColumn<QString>("reply");

    QTest::newRow("Remote") << "0,10,17,42,49,52" << "remote" << QList<int>{0, 10, 17, 42, 49, 52} << "0:AZad1";
    QTest::newRow("Local") << "5,6,7,8,9,12" << "local" << QList<int>{5, 6, 7, 8, 9, 12} << "56789<0";
}

void TestSimEndToEnd::connectShowsUnit()
{
    QFETCH(QString, levels);
    QFETCH(QString, mode);
    QFETCH(QList<int>, positions);
    QFETCH(QString, reply);

    SimRig rig;
    QVERIFY2(rig.startAndConnect({QStringLiteral("--levels"), levels, QStringLiteral("--mode"), mode}), rig.problem());
    QTRY_COMPARE(rig.positions(), positions);
    QCOMPARE(rig.shownMode(), mode == u"remote" ? QStringLiteral("Remote") : QStringLiteral("Local"));
    QCOMPARE(rig.window.Text2->text(), reply);
    QVERIFY(rig.unit.waitForLog(R"(received "dump\r\n")"));
    QCOMPARE(rig.prompts.messages, QStringList());
}

void TestSimEndToEnd::faderMoveSetsUnitLevel()
{
    SimRig rig;
    QVERIFY2(rig.startAndConnect(), rig.problem());
    QTRY_COMPARE(rig.positions(), StartPositions);

    QVERIFY(rig.moveUp(2));
    QVERIFY(rig.waitForAcknowledged());
    QVERIFY(rig.unit.waitForLog(R"(received "m3=23\r\n": channel 3 to 23, reply "X")"));
    QVERIFY(rig.moveUp(5));
    QVERIFY(rig.waitForAcknowledged());
    QVERIFY(rig.unit.waitForLog("channel 6 to 5"));

    // Read back: put the faders somewhere else and let the unit's state dump set them again.
    for (Fader *fader : rig.window.Slider1)
        fader->setPosition(52);
    rig.pressConnect();
    QTRY_COMPARE(rig.positions(), (QList<int>{12, 18, 23, 30, 36, 5}));
    QCOMPARE(rig.prompts.messages, QStringList());
}

void TestSimEndToEnd::fastDragEndsWhereTheFaderStops()
{
    SimRig rig;
    QVERIFY2(rig.startAndConnect({QStringLiteral("--ack-delay"), QStringLiteral("50")}), rig.problem());
    QTRY_COMPARE(rig.positions(), StartPositions);

    // From the Off end to the top in a fraction of a second, one move per position; every few
    // moves the unit's next acknowledgement comes in between (a command is always out by then).
    for (int position = 52; position >= 0; --position) {
        rig.move(0, position);
        if (position % 10 == 0)
            QVERIFY(rig.waitForArrived(rig.arrivedBytes() + 1));
    }
    QVERIFY(rig.unit.waitForLog("channel 1 to 0,", 10000));
    QVERIFY(rig.waitForAcknowledged());

    // The unit's own word: its state dump after a new Connect puts the fader at the top.
    rig.fader(0)->setPosition(52);
    rig.pressConnect();
    QTRY_COMPARE(rig.positions(), (QList<int>{0, 18, 24, 30, 36, 6}));
    QCOMPARE(rig.prompts.messages, QStringList());
}

void TestSimEndToEnd::modeSwitchesBothWays()
{
    SimRig rig;
    QVERIFY2(rig.startAndConnect(), rig.problem());
    QTRY_COMPARE(rig.shownMode(), QStringLiteral("Remote"));

    QTest::mouseClick(rig.window.Command7, Qt::LeftButton);
    QCOMPARE(rig.shownMode(), QStringLiteral("Local"));
    QVERIFY(rig.waitForAcknowledged());
    QVERIFY(rig.unit.waitForLog(R"(received "s=0\r\n": mode Local, reply "X")"));

    // In Local mode the faders are refused at the controller and the unit hears nothing.
    QVERIFY(!rig.moveUp(0));
    QCOMPARE(rig.prompts.messages, QStringList{QStringLiteral("Set Control to 'Remote' to adjust levels")});

    QTest::mouseClick(rig.window.Command6, Qt::LeftButton);
    QCOMPARE(rig.shownMode(), QStringLiteral("Remote"));
    QVERIFY(rig.waitForAcknowledged());
    QVERIFY(rig.unit.waitForLog(R"(received "s=1\r\n": mode Remote, reply "X")"));
    QVERIFY(!rig.unit.log().contains("channel 1 to"));

    // The unit's own word on it: a new connection's state dump says Remote.
    // A stale picture of the mode, as if a report had been lost.
    const_cast<ShownState &>(rig.window.session().shown()).showMode(protocol::Mode::Local);
    rig.pressConnect();
    QTRY_COMPARE(rig.shownMode(), QStringLiteral("Remote"));
}

void TestSimEndToEnd::frontPanelRecoloursButtons()
{
    SimRig rig;
    QVERIFY2(rig.startAndConnect(), rig.problem());
    QTRY_COMPARE(rig.shownMode(), QStringLiteral("Remote"));

    rig.unit.pressFrontPanel();
    QTRY_COMPARE(rig.shownMode(), QStringLiteral("Local"));
    QCOMPARE(rig.window.Text2->text(), QStringLiteral("s=0"));
    rig.unit.pressFrontPanel();
    QTRY_COMPARE(rig.shownMode(), QStringLiteral("Remote"));
    QCOMPARE(rig.window.Text2->text(), QStringLiteral("s=1"));
    // A mode report releases nothing and asks for nothing.
    QVERIFY(rig.window.state().readyToSend());
    QCOMPARE(rig.prompts.messages, QStringList());
}

void TestSimEndToEnd::unacknowledgedCommandLosesLink_data()
{
    QTest::addColumn<QStringList>("switches");
    QTest::addColumn<int>("watchdogMs");
    QTest::addColumn<int>("acknowledgedMoves");
    QTest::addColumn<bool>("lost");
    QTest::addColumn<QByteArray>("unitSays");

    QTest::newRow("--no-ack") << QStringList{"--no-ack"} << 1000 << 0 << true
                              << QByteArray("channel 1 to 11, not acknowledged");
    // The dump is command 1, so the second move is command 3.
    QTest::newRow("--ignore-every 3") << QStringList{"--ignore-every", "3"} << 1000 << 1 << true
                                      << QByteArray(R"(received "m2=17\r\n": ignored, command 3)");
    QTest::newRow("--ack-delay beyond the watchdog") << QStringList{"--ack-delay", "4000"} << 800 << 0 << true
                                                     << QByteArray(R"(channel 1 to 11, reply "X" in 4000 ms)");
    QTest::newRow("--ack-delay within the watchdog") << QStringList{"--ack-delay", "300"} << 8000 << 2 << false
                                                     << QByteArray(R"(channel 2 to 17, reply "X" in 300 ms)");
}

void TestSimEndToEnd::unacknowledgedCommandLosesLink()
{
    QFETCH(QStringList, switches);
    QFETCH(int, watchdogMs);
    QFETCH(int, acknowledgedMoves);
    QFETCH(bool, lost);
    QFETCH(QByteArray, unitSays);

    SimRig rig(LinkTiming{Quick.connectWait, std::chrono::milliseconds(watchdogMs)});
    QVERIFY2(rig.startAndConnect(switches), rig.problem());
    QTRY_COMPARE(rig.positions(), StartPositions);

    for (int move = 0; move < acknowledgedMoves; ++move) {
        QVERIFY(rig.moveUp(move));
        QVERIFY(rig.waitForAcknowledged());
    }
    QCOMPARE(rig.prompts.messages, QStringList());
    if (!lost) {
        QVERIFY(rig.unit.waitForLog(unitSays));
        return;
    }

    QVERIFY(rig.moveUp(acknowledgedMoves));
    QTRY_COMPARE_WITH_TIMEOUT(rig.prompts.messages, QStringList{LostLink}, 10000);
    QCOMPARE(rig.window.Label3->text(), QStringLiteral("Not Connected"));
    QVERIFY(rig.window.sockMain.state() != ClientSocket::Connected);
    QVERIFY(rig.window.state().readyToSend());
    QVERIFY(rig.unit.waitForLog(unitSays));
}

void TestSimEndToEnd::repliesInPieces_data()
{
    // However the unit's replies are cut (a state dump of 11 characters in pieces of 1 to 5,
    // 9 and 2, ...), the dump is applied once whole and acknowledgements and mode reports get through.
    QTest::addColumn<int>("chunk");
    for (const int chunk : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})
        QTest::addRow("%d", chunk) << chunk;
}

void TestSimEndToEnd::repliesInPieces()
{
    QFETCH(int, chunk);

    SimRig rig;
    QVERIFY2(rig.startAndConnect({"--chunk", QString::number(chunk)}), rig.problem());
    QVERIFY(rig.waitForArrived(11));
    QList<int> expected = StartPositions;
    QCOMPARE(rig.positions(), expected);
    QCOMPARE(rig.shownMode(), QStringLiteral("Remote"));
    QCOMPARE(rig.window.Text2->text(), QStringLiteral("<BHNT61"));

    QVERIFY(rig.moveUp(0));
    QVERIFY(rig.waitForAcknowledged());
    expected[0] -= 1;
    QCOMPARE(rig.positions(), expected);

    rig.unit.pressFrontPanel();
    QTRY_COMPARE(rig.shownMode(), QStringLiteral("Local"));
    QCOMPARE(rig.window.Text2->text(), QStringLiteral("s=0"));
    QCOMPARE(rig.prompts.messages, QStringList());
}

void TestSimEndToEnd::joinedRepliesAreNoAcknowledgement()
{
    SimRig rig;
    QVERIFY2(rig.startAndConnect({"--join"}), rig.problem());
    QVERIFY(rig.unit.waitForLog("held to go out with the next"));

    // The held state dump and the "X" come as one chunk of 12 characters: neither counts.
    QVERIFY(rig.moveUp(0));
    QVERIFY(rig.waitForArrived(12));
    QTRY_COMPARE_WITH_TIMEOUT(rig.prompts.messages, QStringList{LostLink}, 10000);
    QCOMPARE(rig.positions(), (QList<int>{51, 52, 52, 52, 52, 52}));
    QCOMPARE(rig.shownMode(), QStringLiteral("unknown"));
    QVERIFY(rig.unit.log().contains(R"(reply "d000<BHNT61X")"));
}

void TestSimEndToEnd::unitDropsConnection()
{
    SimRig rig;
    QVERIFY2(rig.startAndConnect({"--close-after", "1"}), rig.problem());
    QTRY_COMPARE(rig.positions(), StartPositions);
    QTRY_VERIFY(rig.window.sockMain.state() != ClientSocket::Connected);
    QTRY_COMPARE(rig.window.Label3->text(), QStringLiteral("Not Connected"));

    QVERIFY(!rig.moveUp(1));
    QCOMPARE(rig.prompts.messages, QStringList{PleaseConnect});
    QVERIFY(!rig.unit.log().contains("channel 2 to"));

    // Connecting again works, and the unit drops that connection after its dump as well.
    for (Fader *fader : rig.window.Slider1)
        fader->setPosition(52);
    rig.pressConnect();
    QCOMPARE(rig.window.Label3->text(), QStringLiteral("Connected"));
    QTRY_COMPARE(rig.positions(), StartPositions);
}

void TestSimEndToEnd::linkEndedByTheUnitIsShown_data()
{
    QTest::addColumn<QString>("ending");
    QTest::newRow("the unit drops it") << "close-after";
    QTest::newRow("the unit stops") << "stop";
    QTest::newRow("another controller takes the unit") << "taken";
}

// A command awaits its acknowledgement when the unit ends the link: the window shows the lost
// link at once, as the watchdog would, but without a message; the next move asks for Connect.
void TestSimEndToEnd::linkEndedByTheUnitIsShown()
{
    QFETCH(QString, ending);

    SimRig rig(Patient);
    QStringList switches{"--no-ack"};
    if (ending == u"close-after")
        switches << "--close-after" << "2";
    QVERIFY2(rig.startAndConnect(switches), rig.problem());
    QTRY_COMPARE(rig.positions(), StartPositions);
    QVERIFY(rig.moveUp(1));
    QVERIFY(rig.unit.waitForLog("channel 2 to 17"));
    QVERIFY(rig.window.Timer1.isActive());

    QTcpSocket otherController;
    if (ending == u"stop") {
        QCOMPARE(rig.unit.stop(SIGTERM), 0);
    } else if (ending == u"taken") {
        otherController.connectToHost(rig.unit.address(), 10001);
        QVERIFY(rig.unit.waitForLog("replaced by a new connection"));
    }

    QTRY_COMPARE(rig.window.Label3->text(), QStringLiteral("Not Connected"));
    QCOMPARE(rig.prompts.messages, QStringList());
    QVERIFY(!rig.window.Timer1.isActive());
    QVERIFY(rig.window.state().readyToSend());
    QCOMPARE(rig.window.sockMain.state(), 0);

    // The levels shown stay as they were; a move now asks for a new connection.
    QVERIFY(!rig.moveUp(3));
    QCOMPARE(rig.prompts.messages, QStringList{PleaseConnect});
    QCOMPARE(rig.window.Label3->text(), QStringLiteral("Not Connected"));
    QVERIFY(!rig.unit.log().contains("channel 4 to"));
}

void TestSimEndToEnd::linkEndedDuringAnUpdateIsShown_data()
{
    QTest::addColumn<QStringList>("switches");
    QTest::addColumn<bool>("stop");
    // The unit takes the level command, then a little of the update, and no more.
    QTest::newRow("the unit stops") << QStringList{"--stall-after", "4096"} << true;
    QTest::newRow("the unit drops it after acknowledging")
        << QStringList{"--stall-after", "4096", "--close-after", "2", "--ack-delay", "300"} << false;
}

void TestSimEndToEnd::linkEndedDuringAnUpdateIsShown()
{
    QFETCH(QStringList, switches);
    QFETCH(bool, stop);

    QTemporaryDir dir;
    const QString updatePath = dir.filePath(QStringLiteral("unit.vxu"));
    QFile update(updatePath);
    QVERIFY(update.open(QIODevice::WriteOnly));
    update.write(updatefiles::updateFileOf(8192));
    update.close();

    SimRig rig(Patient);
    rig.prompts.answerNextOpenWith(updatePath);
    QTest::mouseClick(rig.window.Command1, Qt::LeftButton);
    QCOMPARE(rig.window.Label1->text(), Imported);
    QVERIFY2(rig.startAndConnect(switches), rig.problem());
    QTRY_COMPARE(rig.positions(), StartPositions);

    QVERIFY(rig.moveUp(0));
    QTest::mouseClick(rig.window.Command2, Qt::LeftButton);
    QCOMPARE(rig.window.Label3->text(), QStringLiteral("Sending Data"));
    QVERIFY(rig.unit.waitForLog("stalled after"));
    if (stop)
        QCOMPARE(rig.unit.stop(SIGTERM), 0);

    QTRY_COMPARE(rig.prompts.messages, QStringList{Incomplete});
    QCOMPARE(rig.window.Label3->text(), QStringLiteral("Not Connected"));
    QVERIFY(!rig.window.Timer1.isActive());
    QVERIFY(rig.window.state().readyToSend());
}

void TestSimEndToEnd::lateAcceptance()
{
    // The system completes the handshake at once, so the controller reads "connected"; the unit
    // answers the dump only after it has taken the connection up, and the dump has no time limit.
    SimRig rig;
    QVERIFY2(rig.startAndConnect({"--accept-delay", "1500"}), rig.problem());
    QTRY_COMPARE_WITH_TIMEOUT(rig.positions(), StartPositions, 10000);
    QVERIFY(rig.unit.waitForLog("taken up in 1500 ms"));
    QVERIFY(rig.moveUp(3));
    QVERIFY(rig.waitForAcknowledged());
    QCOMPARE(rig.prompts.messages, QStringList());
}

void TestSimEndToEnd::garbageBetweenReplies()
{
    SimRig rig;
    QVERIFY2(rig.startAndConnect({"--garbage"}), rig.problem());
    QTRY_COMPARE(rig.positions(), StartPositions);
    for (int move = 0; move < 4; ++move) {
        QVERIFY(rig.moveUp(move));
        QVERIFY(rig.waitForAcknowledged());
    }
    rig.unit.pressFrontPanel();
    QTRY_COMPARE(rig.shownMode(), QStringLiteral("Local"));
    QCOMPARE(rig.positions(), (QList<int>{11, 17, 23, 29, 36, 6}));
    QVERIFY(rig.unit.log().contains("after random bytes"));
    QCOMPARE(rig.prompts.messages, QStringList());
}

void TestSimEndToEnd::updateArrivesByteExact_data()
{
    QTest::addColumn<bool>("endRecord");
    QTest::newRow("ended by its end record") << true;
    QTest::newRow("no end record: the pause ends it") << false;
}

void TestSimEndToEnd::updateArrivesByteExact()
{
    QFETCH(bool, endRecord);

    QTemporaryDir dir;
    const QString updatePath = dir.filePath(QStringLiteral("unit.vxu"));
    const QString hexPath = dir.filePath(QStringLiteral("received.hex"));
    const QByteArray header = "VEK Systems Vexlo2 1.07 XY";

    // Every byte value, line ends and "VEK" among the data, full 22-byte records, two segments.
    QList<QByteArray> records;
    records << recordLine(0, 4, QByteArray::fromHex("0800"));
    QByteArray everyByte;
    for (int value = 0; value < 256; ++value)
        everyByte.append(static_cast<char>(value));
    everyByte += "\r\n\r\nVEKdump\r\n";
    for (qsizetype at = 0; at < everyByte.size(); at += 22)
        records << recordLine(static_cast<quint16>(0xFE00 + at), 0, everyByte.mid(at, 22));
    records << recordLine(0, 4, QByteArray::fromHex("0801"));
    records << recordLine(0x0000, 0, QByteArray::fromHex("0102030405"));
    if (endRecord)
        records << recordLine(0, 1, {});
    QFile update(updatePath);
    QVERIFY(update.open(QIODevice::WriteOnly));
    update.write(header + "\r\n" + records.join("\r\n") + "\r\n");
    update.close();

    SimRig rig;
    rig.prompts.answerNextOpenWith(updatePath);
    QTest::mouseClick(rig.window.Command1, Qt::LeftButton);
    QCOMPARE(rig.window.Label1->text(), Imported);

    QVERIFY2(rig.startAndConnect({"--save-update", hexPath, "--update-pause", "300"}), rig.problem());
    QTRY_COMPARE(rig.positions(), StartPositions);
    QTest::mouseClick(rig.window.Command2, Qt::LeftButton);
    QVERIFY(rig.unit.waitForLog("update written as Intel HEX", 10000));

    const QByteArray count = QByteArray::number(records.size());
    QVERIFY2(rig.unit.log().contains("update received: header \"" + header + "\", " + count + " records in " + count
                                     + " frames, " + QByteArray::number(everyByte.size() + 5) + " data bytes"),
             rig.unit.log().constData());
    QVERIFY(rig.unit.log().contains(endRecord ? "(ended by end-of-file record)" : "(ended by stream paused)"));
    QVERIFY(!rig.unit.log().contains("update problem"));

    QFile hex(hexPath);
    QVERIFY(hex.open(QIODevice::ReadOnly));
    QCOMPARE(hex.readAll(), records.join("\r\n") + "\r\n");

    // And an independent reader agrees on every byte and its address.
    std::map<quint32, quint8> expected;
    for (qsizetype at = 0; at < everyByte.size(); ++at)
        expected[0x0800FE00 + static_cast<quint32>(at)] = static_cast<quint8>(everyByte[at]);
    for (quint32 at = 0; at < 5; ++at)
        expected[0x08010000 + at] = static_cast<quint8>(at + 1);
    QVERIFY(objcopyImage(hexPath) == expected);

    // The link goes on: the transfer left nothing behind that the unit takes for a command.
    QVERIFY(rig.moveUp(0));
    QVERIFY(rig.waitForAcknowledged());
    QCOMPARE(rig.prompts.messages, QStringList());
}

QTEST_MAIN(TestSimEndToEnd)
#include "tst_simendtoend.moc"
