// klv640-sim as a program of its own: its command line, its listening, its log, its keys and
// signals, and the update file it writes.
#include "tests/sim/rawcontroller.h"
#include "tests/sim/simprocess.h"
#include "tests/support/finishedprocess.h"

#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTcpSocket>
#include <QTest>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

// The program under test listens on ProgramAddress; TakenAddress is a second loopback address that
// portTaken fills with its own server, so that test does not collide with the others.
const QHostAddress ProgramAddress(QStringLiteral("127.0.0.81"));
const QHostAddress TakenAddress(QStringLiteral("127.0.0.82"));

// The global qualifier is needed: unqualified lookup would stop at this one-argument overload in
// the unnamed namespace and hide the two-argument helper it forwards to, so the call would never
// reach it.
FinishedProcess runToEnd(const QStringList &arguments) { return ::runToEnd(SimProcess::program(), arguments); }

} // namespace

class TestSimProgram : public QObject
{
    Q_OBJECT

private slots:
    void helpDocumentsEverySwitch();
    void wrongCommandLine_data();
    void wrongCommandLine();
    void answersAndLogs();
    void slowUnitSwitches();
    void quietLogsNothing();
    void endsCleanlyOnSignal_data();
    void endsCleanlyOnSignal();
    void portTaken();
    void frontPanelKeys();
    void frontPanelEvery();
    void savesUpdate();
    void stallsAfterBytes();
};

void TestSimProgram::helpDocumentsEverySwitch()
{
    // Help must end the program with exit code 0 and its text on standard output, not standard
    // error.
    const FinishedProcess help = runToEnd({QStringLiteral("--help")});
    QCOMPARE(help.exitCode, 0);
    const QStringList switches{
        QStringLiteral("--listen"),      QStringLiteral("--levels"),       QStringLiteral("--mode"),
        QStringLiteral("--panel-every"), QStringLiteral("--save-update"),  QStringLiteral("--update-pause"),
        QStringLiteral("--read-rate"),   QStringLiteral("--receive-buffer"), QStringLiteral("--segment-size"),
        QStringLiteral("--pause"),       QStringLiteral("--ack-delay"),    QStringLiteral("--no-ack"),
        QStringLiteral("--ignore-every"), QStringLiteral("--chunk"),       QStringLiteral("--join"),
        QStringLiteral("--close-after"), QStringLiteral("--accept-delay"), QStringLiteral("--garbage"),
        QStringLiteral("--quiet"),       QStringLiteral("--help"),         QStringLiteral("--version"),
        QStringLiteral("--stall-after"),
    };
    // Each switch must follow two spaces (the start of an option column) or ", " (after a short
    // alias), so a switch only named inside another switch's description does not count as
    // documented.
    const QString text = QString::fromLocal8Bit(help.standardOutput);
    for (const QString &name : switches)
        QVERIFY2(text.contains(QStringLiteral("  ") + name) || text.contains(QStringLiteral(", ") + name),
                 qPrintable(name));
    // The default listen address and port must be shown in the help.
    QVERIFY(text.contains(QStringLiteral("127.0.0.1:10001")));
    // Only what works: -v would mean --verbose, and Qt's own options are not taken.
    QVERIFY(!text.contains(QStringLiteral("--help-all")));
    QVERIFY(!text.contains(QStringLiteral("-v,")));
}

void TestSimProgram::wrongCommandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("complaint");

    // The first four rows expect the whole complaint line; the rest expect only the name of the
    // switch or argument somewhere on standard error.
    QTest::newRow("unknown switch") << QStringList{"--bogus"} << "unknown option: --bogus\n";
    QTest::newRow("unknown word after one dash") << QStringList{"-bogus"} << "unknown option: -bogus\n";
    QTest::newRow("no help-all") << QStringList{"--help-all"} << "unknown option: --help-all\n";
    QTest::newRow("no -v") << QStringList{"-v"} << "unknown option: -v\n";
    // Five values are refused, and so are six when one of them is 53; answersAndLogs shows six
    // values from 0 to 52 being taken.
    QTest::newRow("five levels") << QStringList{"--levels", "1,2,3,4,5"} << "--levels";
    QTest::newRow("level 53") << QStringList{"--levels", "1,2,3,4,5,53"} << "--levels";
    QTest::newRow("mode") << QStringList{"--mode", "sideways"} << "--mode";
    QTest::newRow("chunk 0") << QStringList{"--chunk", "0"} << "--chunk";
    QTest::newRow("negative delay") << QStringList{"--ack-delay", "-5"} << "--ack-delay";
    QTest::newRow("address") << QStringList{"--listen", "nowhere:10001"} << "--listen";
    QTest::newRow("port") << QStringList{"--listen", "127.0.0.81:70000"} << "--listen";
    QTest::newRow("panel every 0") << QStringList{"--panel-every", "0"} << "--panel-every";
    QTest::newRow("read rate 0") << QStringList{"--read-rate", "0"} << "--read-rate";
    QTest::newRow("segment size below TCP's least") << QStringList{"--segment-size", "40"} << "--segment-size";
    QTest::newRow("receive buffer in words") << QStringList{"--receive-buffer", "small"} << "--receive-buffer";
    QTest::newRow("stray argument") << QStringList{"stray"} << "stray";
}

void TestSimProgram::wrongCommandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, complaint);

    const FinishedProcess finished = runToEnd(arguments);
    // Exit code 2 marks a refused command line; portTaken shows 3 for a listening failure. Only a
    // substring of standard error is compared, so the complaint may carry more text around it.
    QCOMPARE(finished.exitCode, 2);
    QVERIFY2(finished.standardError.contains(complaint.toLatin1()), finished.standardError.constData());
}

void TestSimProgram::answersAndLogs()
{
    SimProcess unit(ProgramAddress);
    // The levels 0,10,17,42,49,52 become characters of code 48 + position: '0', ':', 'A', 'Z',
    // 'a', 'd'. After "d000", the six of them and '0' for local mode give the 11-byte
    // "d0000:AZad0".
    QVERIFY(unit.start({QStringLiteral("--levels"), QStringLiteral("0,10,17,42,49,52"), QStringLiteral("--mode"),
                        QStringLiteral("local")}));
    RawController controller;
    QVERIFY(controller.connectTo(ProgramAddress));
    controller.send("dump\r\n");
    QVERIFY(controller.waitForReceivedSize(11));
    QCOMPARE(controller.received(), QByteArray("d0000:AZad0"));
    controller.send("m2=3\r\n");
    QVERIFY(controller.waitForReceived("X"));
    // Channel 9 is outside 1..6, so this line gets no reply; only the log shows it.
    controller.send("m9=3\r\n");
    // One line per exchange, CR and LF made visible.
    QVERIFY(unit.waitForLog(R"(received "dump\r\n", reply "d0000:AZad0")"));
    QVERIFY(unit.waitForLog(R"(received "m2=3\r\n": channel 2 to 3, reply "X")"));
    QVERIFY(unit.waitForLog(R"(skipped "m9=3\r\n": channel 9 out of range 1..6)"));
    QCOMPARE(unit.stop(), 0);
}

void TestSimProgram::slowUnitSwitches()
{
    SimProcess unit(ProgramAddress);
    QVERIFY(unit.start({QStringLiteral("--read-rate"), QStringLiteral("30000"), QStringLiteral("--receive-buffer"),
                        QStringLiteral("8192"), QStringLiteral("--segment-size"), QStringLiteral("1000")}));
    QTcpSocket controller;
    controller.connectToHost(ProgramAddress, RawController::Port);
    QVERIFY(controller.waitForConnected(5000));
    // The unit's log line for the new connection names the read rate, showing that --read-rate
    // reached it.
    QVERIFY(unit.waitForLog(", reading 30000 bytes per second, receive buffer "));
    // The unit announced its segment size in the handshake; loopback's own is near 64 KiB.
    int segment = 0;
    socklen_t size = sizeof segment;
    // TCP_MAXSEG on the controller's own socket gives the segment size this connection settled on;
    // getsockopt returns 0 on success.
    QCOMPARE(::getsockopt(static_cast<int>(controller.socketDescriptor()), IPPROTO_TCP, TCP_MAXSEG, &segment, &size), 0);
    QVERIFY2(segment > 0 && segment <= 1000, qPrintable(QString::number(segment)));
    controller.write("dump\r\n");
    // Even at the slow read rate the whole 11-byte dump arrives; QTRY_COMPARE keeps the event loop
    // running while it polls.
    QTRY_COMPARE(controller.bytesAvailable(), qint64(11));
    QCOMPARE(unit.stop(), 0);
}

void TestSimProgram::quietLogsNothing()
{
    SimProcess unit(ProgramAddress);
    QVERIFY(unit.start({QStringLiteral("--quiet")}));
    RawController controller;
    QVERIFY(controller.connectTo(ProgramAddress));
    // Three lines: a dump, a command and a line the unit cannot parse.
    controller.send("dump\r\nm1=1\r\nbad\r\n");
    // 12 bytes are the 11-byte dump plus "X"; the unparsable line adds nothing to the replies.
    QVERIFY(controller.waitForReceivedSize(12));
    QCOMPARE(unit.stop(), 0);
    // The log is compared only after stop, so everything the process wrote has been collected, and
    // it must be empty.
    QCOMPARE(unit.log(), QByteArray());
}

void TestSimProgram::endsCleanlyOnSignal_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<bool>("withController");

    // One row without a controller, so ending does not depend on a connection being open.
    QTest::newRow("SIGINT") << int(SIGINT) << false;
    QTest::newRow("SIGINT, controller connected") << int(SIGINT) << true;
    QTest::newRow("SIGTERM, controller connected") << int(SIGTERM) << true;
}

void TestSimProgram::endsCleanlyOnSignal()
{
    QFETCH(int, signalNumber);
    QFETCH(bool, withController);

    SimProcess unit(ProgramAddress);
    QVERIFY(unit.start());
    RawController controller;
    if (withController) {
        QVERIFY(controller.connectTo(ProgramAddress));
        QVERIFY(unit.waitForLog("controller connected"));
    }
    // The signal given to stop must still give exit code 0, and the log must name that signal's
    // number.
    QCOMPARE(unit.stop(signalNumber), 0);
    QVERIFY(unit.log().contains("ending on signal " + QByteArray::number(signalNumber)));
    if (withController)
        QVERIFY(controller.waitForDisconnected());
}

void TestSimProgram::portTaken()
{
    QTcpServer occupant;
    // The occupant holds the address and port for the test's whole run, so the program's own
    // listen on the same pair fails.
    QVERIFY(occupant.listen(TakenAddress, RawController::Port));
    const FinishedProcess finished = runToEnd({QStringLiteral("--listen"), QStringLiteral("127.0.0.82:10001")});
    // Exit code 3 marks a listening failure, apart from the 2 of a refused command line.
    QCOMPARE(finished.exitCode, 3);
    QVERIFY2(finished.standardError.contains("cannot listen on 127.0.0.82:10001"), finished.standardError.constData());
}

void TestSimProgram::frontPanelKeys()
{
    SimProcess unit(ProgramAddress);
    QVERIFY(unit.start());
    RawController controller;
    QVERIFY(controller.connectTo(ProgramAddress));
    QVERIFY(unit.waitForLog("controller connected"));
    // The unit starts in remote mode here: the first press reports "s=0", the second "s=1", and
    // received() keeps both.
    unit.pressFrontPanel();
    QVERIFY(controller.waitForReceived("s=0"));
    unit.pressFrontPanel();
    QVERIFY(controller.waitForReceived("s=0s=1"));
    QVERIFY(unit.waitForLog("front panel: mode Remote"));
    // The end of standard input changes nothing; the unit goes on.
    unit.process().closeWriteChannel();
    controller.send("dump\r\n");
    // The dump after the two presses ends in '1', remote mode again.
    QVERIFY(controller.waitForReceived("s=0s=1d000<BHNT61"));
    QCOMPARE(unit.stop(), 0);
}

void TestSimProgram::frontPanelEvery()
{
    SimProcess unit(ProgramAddress);
    // Starting in local mode with a toggle every 0.2 seconds, the first two toggles report "s=1"
    // and then "s=0" unasked.
    QVERIFY(unit.start({QStringLiteral("--panel-every"), QStringLiteral("0.2"), QStringLiteral("--mode"),
                        QStringLiteral("local")}));
    RawController controller;
    QVERIFY(controller.connectTo(ProgramAddress));
    QVERIFY(controller.waitForReceived("s=1s=0"));
    QCOMPARE(unit.stop(), 0);
}

void TestSimProgram::savesUpdate()
{
    QTemporaryDir dir;
    const QString hexPath = dir.filePath(QStringLiteral("received.hex"));
    SimProcess unit(ProgramAddress);
    QVERIFY(unit.start({QStringLiteral("--save-update"), hexPath}));
    RawController controller;
    QVERIFY(controller.connectTo(ProgramAddress));
    // Byte count 02, address 0010, type 00 and data ABCD; the end record is count 00, address
    // 0000, type 01. Each goes out padded with spaces to a 26-byte frame.
    QByteArray record = QByteArray::fromHex("02001000ABCD");
    QByteArray end = QByteArray::fromHex("00000001");
    // The header line is 26 bytes itself, so it needs no padding.
    controller.send("VEK Systems Vexlo2 1.07 XY" + record.leftJustified(26, ' ') + end.leftJustified(26, ' '));
    QVERIFY(unit.waitForLog("update written as Intel HEX to " + hexPath.toLocal8Bit()));
    QVERIFY(unit.log().contains("update received: header \"VEK Systems Vexlo2 1.07 XY\", 2 records in 2 frames, "
                                "2 data bytes, addresses 0x00000010-0x00000011 (ended by end-of-file record)"));
    QFile hex(hexPath);
    QVERIFY(hex.open(QIODevice::ReadOnly));
    // The checksum is the two's complement of the byte sum: 02+00+10+00+AB+CD = 0x18A, low byte
    // 0x8A, so 0x76; for the end record 00+00+00+01 = 0x01 gives 0xFF.
    QCOMPARE(hex.readAll(), QByteArray(":02001000ABCD76\r\n:00000001FF\r\n"));
    QCOMPARE(unit.stop(), 0);
}

void TestSimProgram::stallsAfterBytes()
{
    SimProcess unit(ProgramAddress);
    QVERIFY(unit.start({QStringLiteral("--stall-after"), QStringLiteral("100")}));
    QTcpSocket controller;
    // A plain QTcpSocket, so the bytes left unwritten stay visible through bytesToWrite.
    controller.connectToHost(ProgramAddress, 10001);
    QVERIFY(controller.waitForConnected(5000));
    // Bytes before the stall are taken and answered; far more than any buffer holds are not.
    controller.write("dump\r\n" + QByteArray(8 << 20, 'x'));
    QVERIFY(controller.waitForReadyRead(5000));
    QCOMPARE(controller.readAll(), QByteArray("d000<BHNT61"));
    QVERIFY(unit.waitForLog("stalled after 100 bytes: reading no more (--stall-after)"));
    // Keeps writing while the socket makes progress; the loop ends once a whole second passes with
    // nothing written, because the unit no longer reads.
    while (controller.waitForBytesWritten(1000)) {
    }
    // Bytes still queued and the connection still up: stalling stops reading but neither closes
    // nor resets.
    QVERIFY(controller.bytesToWrite() > 0);
    QCOMPARE(controller.state(), QAbstractSocket::ConnectedState);
    QCOMPARE(unit.stop(), 0);
}

QTEST_GUILESS_MAIN(TestSimProgram)
#include "tst_simprogram.moc"
