// The real window (offscreen) and klv640ctl reaching a klv640-sim through klv640d's unit port,
// beside the service's other front ends.
#include "app/controllerwindow.h"
#include "app/fader.h"
#include "tests/daemon/daemonprocess.h"
#include "tests/sim/simprocess.h"
#include "tests/support/updatefiles.h"
#include "tests/support/windowrig.h"

#include <QApplication>
#include <QDir>
#include <QScopeGuard>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>

using namespace std::chrono_literals;

namespace {

// The sim and the service listen on separate loopback addresses, so the window reaches the unit
// only through the service's unit port.
const QHostAddress UnitAddress(QStringLiteral("127.0.28.21"));
const QString ServiceAddress = QStringLiteral("127.0.28.22");
const QString UnitPort = QStringLiteral("10101");
// The unit's port in the host:port form that klv640ctl's -H takes.
const QString Stage = ServiceAddress + u':' + UnitPort;
// These match the --levels the rig starts the sim with.
const QList<int> StartPositions{12, 18, 24, 30, 36, 6};

// A watchdog that never expires within a test: what ends the link is the other side alone.
constexpr LinkTiming Patient{500ms, 600s};

// klv640ctl run to its end; its exit code and what it printed.
struct CtlRun
{
    // Stays -1 when the program did not end or did not exit normally.
    int exitCode = -1;
    QByteArray output;
};

CtlRun runCtl(const QStringList &arguments)
{
    QProcess ctl;
    ctl.setProcessChannelMode(QProcess::MergedChannels);
    // KLV_CTL_PROGRAM is a macro naming the program to run.
    ctl.start(QStringLiteral(KLV_CTL_PROGRAM), arguments);
    // The window shares this event loop: the service answers meanwhile, the window follows.
    if (!QTest::qWaitFor([&ctl] { return ctl.state() == QProcess::NotRunning; }, 20000))
        return {-1, "klv640ctl did not end: " + ctl.readAll()};
    // A crashed run reports -1, since its exit code means nothing then.
    return {ctl.exitStatus() == QProcess::NormalExit ? ctl.exitCode() : -1, ctl.readAll()};
}

bool oscsend(const QStringList &arguments)
{
    QProcess process;
    // 19640 is the OSC port the rig starts the service with.
    process.start(QStringLiteral("oscsend"), QStringList{ServiceAddress, QStringLiteral("19640")} + arguments);
    // False on a timeout as well as on a nonzero exit.
    return process.waitForFinished(10000) && process.exitCode() == 0;
}

} // namespace

// A unit, the service in front of it with a unit port, and the window.
class ServiceRig : public WindowRig
{
public:
    ServiceRig()
        : WindowRig(Patient)
    {
    }

    bool start(const QStringList &unitSwitches = {})
    {
        // A test's own switches come first; the pause and the start levels are appended, and the
        // levels give StartPositions.
        if (!unit.start(unitSwitches + QStringList{"--pause", "20", "--levels", "12,18,24,30,36,6"}))
            return false;
        QFile show(dir.filePath(QStringLiteral("show.json")));
        if (!show.open(QIODevice::WriteOnly))
            return false;
        // A one-unit show naming the sim by address, with %1 filled in from it.
        show.write(QStringLiteral(R"({"format": "klv640-show", "version": 1, "units": [{"name": "Stage", "host": "%1"}]})")
                       .arg(unit.address().toString())
                       .toUtf8());
        show.close();
        // Ready only once the service has logged its link to Stage, so the window connects to a
        // service that already reaches the unit.
        return service.start({"--show", show.fileName(), "--listen", ServiceAddress, "--unit-ports", UnitPort,
                              "--osc-port", "19640", "--http-port", "18640", "--poll", "60"})
               && service.waitForLog("Stage: connected");
    }

    bool connectWindow()
    {
        // The window connects to the unit port on the service's address; pressConnect returns
        // after the Connect handler, so Label3 is final when it is read.
        window.portField->setText(UnitPort);
        pressConnect(ServiceAddress);
        return window.Label3->text() == QStringLiteral("Connected");
    }

    // Holds the show file for the rig's life.
    QTemporaryDir dir;
    SimProcess unit{UnitAddress};
    DaemonProcess service;
};

class TestWindowUnitPort : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void windowWorksTheUnitThroughThePort();
    void fastDragEndsWhereTheFaderStops();
    void changesElsewhereMoveTheWindow();
    void updateArrivesWhole();
    void windowAndCtlShareTheUnit();
    void eachUnitOnItsOwnPort();
};

void TestWindowUnitPort::initTestCase()
{
    // One known style, so the button colours that shownMode compares against the application
    // palette come from it.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // Fails early when the sim program is not there.
    QVERIFY(QFile::exists(SimProcess::program()));
}

void TestWindowUnitPort::windowWorksTheUnitThroughThePort()
{
    ServiceRig rig;
    QVERIFY2(rig.start(), rig.service.log().constData());
    QVERIFY(rig.connectWindow());
    // The positions arrive only after the unit's state has come back through the port, hence the
    // retrying compare.
    QTRY_COMPARE(rig.positions(), StartPositions);
    QCOMPARE(rig.shownMode(), QStringLiteral("Remote"));

    // Fader index 2 is channel 3, logged by the unit as m3=23.
    rig.move(2, 23);
    QVERIFY(rig.waitForAcknowledged());
    QVERIFY(rig.unit.waitForLog(R"(received "m3=23\r\n": channel 3 to 23, reply "X")"));
    // Command7 is the Local button and Command6 the Remote one, as the logged s=0 and s=1 show.
    QTest::mouseClick(rig.window.Command7, Qt::LeftButton);
    QVERIFY(rig.waitForAcknowledged());
    QVERIFY(rig.unit.waitForLog(R"(received "s=0\r\n": mode Local)"));
    QCOMPARE(rig.shownMode(), QStringLiteral("Local"));
    QTest::mouseClick(rig.window.Command6, Qt::LeftButton);
    QVERIFY(rig.waitForAcknowledged());
    QVERIFY(rig.unit.waitForLog(R"(received "s=1\r\n": mode Remote)"));
    QCOMPARE(commandsReceived(rig.unit.log()), (QStringList{"m3=23", "s=0", "s=1"}));
    QCOMPARE(rig.prompts.messages, QStringList());
    // The service kept its link to the unit throughout.
    QVERIFY(!rig.service.log().contains("link down"));
}

void TestWindowUnitPort::fastDragEndsWhereTheFaderStops()
{
    ServiceRig rig;
    // With --ack-delay the unit answers late, so the window has a command outstanding while later
    // positions come in.
    QVERIFY2(rig.start({"--ack-delay", "30"}), rig.service.log().constData());
    QVERIFY(rig.connectWindow());
    QTRY_COMPARE(rig.positions(), StartPositions);
    // 53 moves, from 52 down to 0.
    for (int position = 52; position >= 0; --position) {
        rig.move(0, position);
        // At positions 50, 40 and so on down to 0, six times in all, the test waits for at least
        // one more byte from the service, so replies come in between moves.
        if (position % 10 == 0)
            QVERIFY(rig.waitForArrived(rig.arrivedBytes() + 1));
    }
    QVERIFY(rig.unit.waitForLog("channel 1 to 0,", 15000));
    QVERIFY(rig.waitForAcknowledged());
    QCOMPARE(rig.positions().first(), 0);
    // Whatever positions in between were sent, the last command the unit took is the final one,
    // m1=0.
    QCOMPARE(commandsReceived(rig.unit.log()).last(), QStringLiteral("m1=0"));
    QCOMPARE(rig.prompts.messages, QStringList());
}

void TestWindowUnitPort::changesElsewhereMoveTheWindow()
{
    ServiceRig rig;
    QVERIFY2(rig.start(), rig.service.log().constData());
    QVERIFY(rig.connectWindow());
    QTRY_COMPARE(rig.positions(), StartPositions);

    // Over OSC: the unit takes it, and the window's fader follows.
    QVERIFY(oscsend({"/klv640/Stage/level/4", "i", "40"}));
    QVERIFY(rig.unit.waitForLog("channel 4 to 40"));
    QTRY_COMPARE(rig.positions(), (QList<int>{12, 18, 24, 40, 36, 6}));

    // At the unit's front panel: its mode report reaches the window as it came.
    rig.unit.pressFrontPanel();
    // The front panel puts the unit in Local, and the window's buttons show it.
    QTRY_COMPARE(rig.shownMode(), QStringLiteral("Local"));
    // Nothing the window had outstanding was disturbed: it still works the unit.
    QTest::mouseClick(rig.window.Command6, Qt::LeftButton);
    QVERIFY(rig.waitForAcknowledged());
    // Fader index 1 is channel 2.
    rig.move(1, 30);
    QVERIFY(rig.waitForAcknowledged());
    QVERIFY(rig.unit.waitForLog("channel 2 to 30"));
    QCOMPARE(rig.prompts.messages, QStringList());
}

void TestWindowUnitPort::updateArrivesWhole()
{
    // The guard below removes the file even when a check returns early.
    const QString updatePath = QDir(QDir::tempPath()).filePath(QStringLiteral("klv640-unitport-update.vxu"));
    QByteArrayList records = updatefiles::recordLinesOf(400, 16);
    // Closed by a type 1 end-of-file record, which the sim logs as ending the update.
    records << updatefiles::recordLine(0, 1, {});
    QFile update(updatePath);
    QVERIFY(update.open(QIODevice::WriteOnly));
    update.write(updatefiles::updateFile(updatefiles::SourceHeader, records));
    update.close();
    const auto removeUpdate = qScopeGuard([&update] { update.remove(); });

    ServiceRig rig;
    const QString hexPath = rig.dir.filePath(QStringLiteral("received.hex"));
    QVERIFY2(rig.start({"--save-update", hexPath, "--read-rate", "65536"}), rig.service.log().constData());
    // The next file open prompt is answered with the update's path, so Command1 imports it with no
    // dialog shown.
    rig.prompts.answerNextOpenWith(updatePath);
    QTest::mouseClick(rig.window.Command1, Qt::LeftButton);
    // Imported before connecting; Command2 sends it later over the link.
    QCOMPARE(rig.window.Label1->text(), QStringLiteral("Update imported ok"));
    QVERIFY(rig.connectWindow());
    QTRY_COMPARE(rig.positions(), StartPositions);

    QTest::mouseClick(rig.window.Command2, Qt::LeftButton);
    QVERIFY(rig.unit.waitForLog("update written as Intel HEX", 20000));
    QFile hex(hexPath);
    QVERIFY(hex.open(QIODevice::ReadOnly));
    // The sim's saved HEX must match the source records line for line, each ended by CR LF.
    QCOMPARE(hex.readAll(), records.join("\r\n") + "\r\n");
    QVERIFY(rig.unit.log().contains("(ended by end-of-file record)"));
    // The link is the window's again once the update is through.
    rig.move(5, 9);
    QVERIFY(rig.waitForAcknowledged());
    QVERIFY(rig.unit.waitForLog("channel 6 to 9"));
}

void TestWindowUnitPort::windowAndCtlShareTheUnit()
{
    ServiceRig rig;
    QVERIFY2(rig.start(), rig.service.log().constData());
    QVERIFY(rig.connectWindow());
    QTRY_COMPARE(rig.positions(), StartPositions);

    // -6 dB on channel 5 is position 18, as the unit's m5=18 shows.
    const CtlRun level = runCtl({"-H", Stage, "level", "5", "-6"});
    QVERIFY2(level.exitCode == 0, level.output.constData());
    QVERIFY(rig.unit.waitForLog(R"(received "m5=18\r\n")"));
    QTRY_COMPARE(rig.positions(), (QList<int>{12, 18, 24, 30, 18, 6}));

    const CtlRun mode = runCtl({"-H", Stage, "mode", "local"});
    QVERIFY2(mode.exitCode == 0, mode.output.constData());
    QTRY_COMPARE(rig.shownMode(), QStringLiteral("Local"));

    const CtlRun dump = runCtl({"-H", Stage, "dump"});
    QVERIFY2(dump.exitCode == 0, dump.output.constData());
    // The dump gives a level both in dB and as a position in brackets.
    QVERIFY2(dump.output.contains("Input5 -6 dB [18]") && dump.output.contains("mode Local"), dump.output.constData());

    QTemporaryDir dir;
    const QString updatePath = dir.filePath(QStringLiteral("small.vxu"));
    QFile update(updatePath);
    QVERIFY(update.open(QIODevice::WriteOnly));
    QByteArrayList records = updatefiles::recordLinesOf(20, 16);
    records << updatefiles::recordLine(0, 1, {});
    update.write(updatefiles::updateFile(updatefiles::SourceHeader, records));
    update.close();
    const CtlRun send = runCtl({"-H", Stage, "send", updatePath});
    QVERIFY2(send.exitCode == 0, send.output.constData());
    // 20 data records plus the end-of-file record make 21, each in a frame of its own.
    QVERIFY(rig.unit.waitForLog("21 records in 21 frames"));

    // Neither took the unit from the other, nor from the service.
    QCOMPARE(commandsReceived(rig.unit.log()), (QStringList{"m5=18", "s=0"}));
    QVERIFY(!rig.service.log().contains("link down"));
    QCOMPARE(rig.window.Label3->text(), QStringLiteral("Connected"));
    QCOMPARE(rig.prompts.messages, QStringList());
}

void TestWindowUnitPort::eachUnitOnItsOwnPort()
{
    // The show's first unit names its own port; the others take theirs from the base, in show order.
    QTemporaryDir dir;
    QFile show(dir.filePath(QStringLiteral("show.json")));
    QVERIFY(show.open(QIODevice::WriteOnly));
    // Stage names its port 10140; Foyer and Bar take the base 10130 plus their place in the show,
    // 1 and 2.
    show.write(R"({"format": "klv640-show", "version": 1, "units": [
        {"name": "Stage", "host": "127.0.28.31", "unitPort": 10140},
        {"name": "Foyer", "host": "127.0.28.32"},
        {"name": "Bar", "host": "127.0.28.33"}]})");
    show.close();
    DaemonProcess service;
    QVERIFY2(service.start({"--show", show.fileName(), "--listen", ServiceAddress, "--unit-ports", "10130",
                            "--osc-port", "19640", "--http-port", "18640"}),
             service.log().constData());
    for (const char *line : {"Stage: unit port on 127.0.28.22 port 10140", "Foyer: unit port on 127.0.28.22 port 10131",
                             "Bar: unit port on 127.0.28.22 port 10132"})
        QVERIFY2(service.waitForLog(line), service.log().constData());
    // ports lists each unit with its listening address and port, two spaces after the name.
    const CtlRun ports = runCtl({"ports", service.url().toString()});
    QCOMPARE(ports.output, QByteArray("Stage  127.0.28.22:10140\nFoyer  127.0.28.22:10131\nBar  127.0.28.22:10132\n"));

    // A port another unit's takes already: the service does not start.
    DaemonProcess clash;
    // (It may say where HTTP listens before it finds the clash and ends.)
    clash.start({"--show", show.fileName(), "--listen", QStringLiteral("127.0.28.23"), "--unit-ports", "10139",
                  "--osc-port", "19640", "--http-port", "18640"});
    // With base 10139, Foyer's port would be 10140, which Stage names too: the clash lies inside
    // the one show, on the service's own address, so the service ends with code 3 and names Foyer.
    QTRY_COMPARE(clash.process().state(), QProcess::NotRunning);
    QCOMPARE(clash.process().exitCode(), 3);
    QVERIFY2(clash.log().contains("cannot take up the unit port of Foyer on 127.0.28.23 port 10140"), clash.log().constData());
}

// QTEST_MAIN builds the QApplication that the window's widgets need.
QTEST_MAIN(TestWindowUnitPort)
#include "tst_windowunitport.moc"
