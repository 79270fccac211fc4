// klv640ctl as a process against klv640-sim processes (and, where a unit must say something no
// simulated unit says, a scripted one): every command byte for byte on the wire, many units at
// once with some of them failing, and every kind of bad input.
#include "tests/ctl/ctlrun.h"
#include "tests/sim/simprocess.h"
#include "tests/support/fakeunit.h"
#include "tests/support/updatefiles.h"

#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <memory>

using namespace updatefiles;

namespace {

// Runs klv640ctl as a child process against klv640-sim units started per test on their own
// 127.0.0.x addresses, and against FakeUnit peers that send scripted bytes. Each test compares the
// exit status, standard output and standard error with exact texts, and reads the unit's log or
// received bytes to check what went over the wire. Files the program reads, and updates the units
// save, live in m_dir, which write fills. Across these tests, exit 0 means every unit succeeded, 1
// means some unit failed or refused, and 2 means the command line or its files were wrong.
QHostAddress address(int last) { return QHostAddress(QStringLiteral("127.0.0.%1").arg(last)); }
// The bare address carries no port, and the program adds 10001, as unitName and the expected
// outputs show.
QString host(int last) { return QStringLiteral("127.0.0.%1").arg(last); }
QString unitName(int last) { return QStringLiteral("127.0.0.%1:10001").arg(last); }

// Nobody listens here.
constexpr int NoUnit = 159;
// Used as a FakeUnit address by two tests, which run one after the other.
constexpr int ScriptedUnit = 160;

// The Intel HEX end-of-file record.
const QByteArray EndOfFile = ":00000001FF";

// An update of `count` data records and an end-of-file record: what a unit saves of it is its
// record lines.
QByteArray updateOf(int count)
{
    // Data records go at addresses 16, 32, 48 and so on, each holding countingBytes(16, i). For
    // example, updateOf(3) holds 3 data records plus the end-of-file record: 4 record frames in
    // all.
    QByteArrayList records;
    for (int i = 1; i <= count; ++i)
        records.append(dataRecord(static_cast<quint16>(16 * i), countingBytes(16, i)));
    records.append(EndOfFile);
    return updateFile(SourceHeader, records);
}

// Drops the header line and its CRLF, leaving the record lines that a unit saves with
// --save-update.
QByteArray recordLinesOf(const QByteArray &file) { return file.mid(file.indexOf("\r\n") + 2); }

// Returns empty bytes when the file is missing, so a comparison fails instead of the test
// stopping.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestCtlProgram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void help();
    void wrongCommandLine_data();
    void wrongCommandLine();

    void dump();
    void dumpJson();
    void exchangeOnStandardError();
    void level_data();
    void level();
    void mode_data();
    void mode();
    void noAcknowledgement();
    void repliesInPieces_data();
    void repliesInPieces();
    void repliesReadFromTheStream_data();
    void repliesReadFromTheStream();

    void manyUnitsOneHanging();
    void hostsFile();

    void sendToEightUnits();
    void sendToASlowUnitArrivesWhole();
    void sendToAUnitThatClosesOnceItHasTheUpdate_data();
    void sendToAUnitThatClosesOnceItHasTheUpdate();
    void sendSaysWhatIsKnown();
    void sendNothingOfARefusedFile_data();
    void sendNothingOfARefusedFile();
    void dryRun();

    void watchModeReports();
    void watchChanges();
    void watchEndsWhenUnitsAreLost();

private:
    // Writes into m_dir, replacing any file of that name. Returns an empty path if the write falls
    // short.
    QString write(const QString &name, const QByteArray &bytes);
    // Returns null when the simulator does not start, which every caller checks with QVERIFY.
    std::unique_ptr<SimProcess> startUnit(int last, const QStringList &switches = {});

    // Checked in initTestCase, which QtTest runs before any _data function, so
    // wrongCommandLine_data can write into it.
    QTemporaryDir m_dir;
};

void TestCtlProgram::initTestCase() { QVERIFY(m_dir.isValid()); }

QString TestCtlProgram::write(const QString &name, const QByteArray &bytes)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

std::unique_ptr<SimProcess> TestCtlProgram::startUnit(int last, const QStringList &switches)
{
    auto unit = std::make_unique<SimProcess>(address(last));
    if (!unit->start(switches))
        return nullptr;
    return unit;
}

void TestCtlProgram::help()
{
    const CtlRun program = runCtl({QStringLiteral("--help")});
    QCOMPARE(program.exitCode, 0);
    // The top-level help lists every command and every global option.
    for (const char *text : {"check FILE", "dump", "level CHANNEL VALUE", "mode remote|local", "send FILE", "watch",
                             "--host", "--hosts", "--timeout", "--jobs", "--json", "--quiet", "--verbose", "Exit status"})
        QVERIFY2(program.standardOutput.contains(text), text);

    // Per-command help lists that command's own options only: --dry-run belongs to send and not to
    // level.
    const CtlRun level = runCtl({QStringLiteral("level"), QStringLiteral("--help")});
    QCOMPARE(level.exitCode, 0);
    QVERIFY(level.standardOutput.contains("--position"));
    QVERIFY(level.standardOutput.contains("--force"));
    QVERIFY(!level.standardOutput.contains("--dry-run"));
    QVERIFY(runCtl({QStringLiteral("send"), QStringLiteral("--help")}).standardOutput.contains("--dry-run"));
    QVERIFY(runCtl({QStringLiteral("watch"), QStringLiteral("--help")}).standardOutput.contains("--every"));

    const CtlRun version = runCtl({QStringLiteral("--version")});
    QCOMPARE(version.exitCode, 0);
    QVERIFY(version.standardOutput.startsWith("klv640ctl "));
    // -v is --verbose; the help offers nothing that fails.
    QVERIFY(!program.standardOutput.contains("--help-all"));
    QVERIFY(!level.standardOutput.contains("--help-all"));
    QVERIFY(program.standardOutput.contains("-v, --verbose"));
    QVERIFY(!program.standardOutput.contains("-v, --version"));
}

void TestCtlProgram::wrongCommandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("complaint");

    const QString missingHosts = m_dir.filePath(QStringLiteral("no-such-hosts"));
    const QString badHosts = write(QStringLiteral("bad-hosts"), "127.0.0.1\n# fine\nnot a host\n");
    QTest::newRow("no command") << QStringList{} << "no command";
    QTest::newRow("unknown command") << QStringList{"reboot"} << "unknown command: reboot";
    // The trailing newline in the complaint shows that "--bogus=1" is reported without its value.
    QTest::newRow("unknown option") << QStringList{"dump", "-H", "127.0.0.159", "--bogus"} << "unknown option: --bogus\n";
    QTest::newRow("unknown option with a value") << QStringList{"dump", "-H", "127.0.0.159", "--bogus=1"}
                                                 << "unknown option: --bogus\n";
    QTest::newRow("unknown word after one dash") << QStringList{"dump", "-H", "127.0.0.159", "-platform"}
                                                 << "unknown option: -platform\n";
    QTest::newRow("unknown option before the command") << QStringList{"-x", "dump"} << "unknown option: -x\n";
    QTest::newRow("no help-all") << QStringList{"--help-all"} << "unknown option: --help-all\n";
    QTest::newRow("quiet and json") << QStringList{"dump", "-H", "127.0.0.159", "--quiet", "--json"}
                                    << "--quiet and --json do not go together";
    QTest::newRow("no unit") << QStringList{"dump"} << "no unit given";
    QTest::newRow("host with two ports") << QStringList{"dump", "-H", "127.0.0.159:1:2"} << "not a host: 127.0.0.159:1:2";
    QTest::newRow("unclosed bracket") << QStringList{"dump", "-H", "[::1"} << "not a host: [::1";
    QTest::newRow("port 70000") << QStringList{"dump", "-H", "127.0.0.159:70000"} << "not a host";
    QTest::newRow("host with a space") << QStringList{"dump", "-H", "a host"} << "not a host";
    QTest::newRow("hosts file missing") << QStringList{"dump", "--hosts", missingHosts} << missingHosts;
    // The complaint names the file's line number.
    QTest::newRow("hosts file with a bad line") << QStringList{"dump", "--hosts", badHosts} << ":3: not a host";
    QTest::newRow("timeout 0") << QStringList{"dump", "-H", "127.0.0.159", "--timeout", "0"} << "--timeout";
    QTest::newRow("jobs 0") << QStringList{"dump", "-H", "127.0.0.159", "--jobs", "0"} << "--jobs";
    QTest::newRow("channel 7") << QStringList{"level", "-H", "127.0.0.159", "7", "0"} << "not a channel: 7";
    QTest::newRow("level 13") << QStringList{"level", "-H", "127.0.0.159", "1", "13"} << "not a level: 13";
    QTest::newRow("level -40") << QStringList{"level", "-H", "127.0.0.159", "1", "-40"} << "not a level: -40";
    // Fractions are refused with a hint. "-12.0" is accepted in level_data because it is whole.
    QTest::newRow("level -6.5") << QStringList{"level", "-H", "127.0.0.159", "1", "-6.5"}
                                << "not a level: -6.5 (the levels are whole dB";
    QTest::newRow("level -6.5dB") << QStringList{"level", "-H", "127.0.0.159", "1", "-6.5dB"}
                                  << "not a level: -6.5dB (the levels are whole dB";
    QTest::newRow("level in volts") << QStringList{"level", "-H", "127.0.0.159", "1", "-6V"} << "not a level: -6V";
    // After a channel and value pair, the next word is read as a channel.
    QTest::newRow("level and a stray word") << QStringList{"level", "-H", "127.0.0.159", "1", "-6", "loud"}
                                            << "not a channel: loud";
    QTest::newRow("level pair without value") << QStringList{"level", "-H", "127.0.0.159", "1", "-6", "2"}
                                              << "level wants a VALUE after 2";
    // "input1" names channel 1 regardless of case, so channel 1 is given twice.
    QTest::newRow("level channel twice") << QStringList{"level", "-H", "127.0.0.159", "1", "-6", "input1", "off"}
                                         << "channel Input1 is given twice";
    QTest::newRow("position with two channels")
        << QStringList{"level", "-H", "127.0.0.159", "1", "2", "--position", "20"} << "--position sets one channel";
    // Positions run from 0 to 52, so 53 is out of range.
    QTest::newRow("position 53") << QStringList{"level", "-H", "127.0.0.159", "1", "--position", "53"} << "--position";
    QTest::newRow("level without value") << QStringList{"level", "-H", "127.0.0.159", "1"} << "level wants";
    QTest::newRow("mode sideways") << QStringList{"mode", "-H", "127.0.0.159", "sideways"} << "remote or local";
    QTest::newRow("check two files") << QStringList{"check", "a.vxu", "b.vxu"} << "unexpected argument: b.vxu";
    QTest::newRow("check with a unit") << QStringList{"check", "-H", "127.0.0.159", "a.vxu"} << "talks to no unit";
    QTest::newRow("every 0") << QStringList{"watch", "-H", "127.0.0.159", "--every", "0"} << "--every";
}

// Standard output stays empty on every usage error.
void TestCtlProgram::wrongCommandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, complaint);

    const CtlRun run = runCtl(arguments);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.standardError.contains(complaint.toUtf8()), run.standardError.constData());
    QCOMPARE(run.standardOutput, QByteArray());
}

void TestCtlProgram::dump()
{
    // The bracketed numbers are positions, and every level shown is 12 minus the position: 0 gives
    // 12 dB, 17 gives -5 dB, 49 gives -37 dB, and 52 is Off.
    const auto unit = startUnit(150, {"--levels", "0,10,17,42,49,52", "--mode", "local"});
    QVERIFY(unit);
    const CtlRun run = runCtl({"dump", "-H", host(150)});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.standardOutput, QByteArray("127.0.0.150:10001: Input1 12 dB [0], Input2 2 dB [10], Input3 -5 dB [17], "
                                            "Input4 -30 dB [42], Input5 -37 dB [49], Output Off [52]; mode Local\n"
                                            "1 ok, 0 failed\n"));
    // The dump command alone, as the window sends it after connecting.
    QVERIFY(unit->waitForLog(R"(received "dump\r\n", reply "d0000:AZad0")"));
    QVERIFY(unit->waitForLog("gone: connection closed"));
    // One command reached the unit, the dump, and nothing more.
    QCOMPARE(unit->log().count("received"), 1);

    // Quiet: the exit status alone tells.
    const CtlRun quiet = runCtl({"dump", "--quiet", "-H", host(150), "-H", host(NoUnit)});
    // One of the two units fails, so the run exits 1. --quiet silences standard output but not the
    // failure on standard error.
    QCOMPARE(quiet.exitCode, 1);
    QCOMPARE(quiet.standardOutput, QByteArray());
    QCOMPARE(quiet.standardError, QByteArray("klv640ctl: 127.0.0.159:10001: not connected: Connection refused\n"));
}

void TestCtlProgram::dumpJson()
{
    const auto unit = startUnit(150, {"--levels", "0,10,17,42,49,52"});
    QVERIFY(unit);
    const CtlRun run = runCtl({"dump", "--json", "-H", host(150)});
    QCOMPARE(run.exitCode, 0);
    // There are two lines: the unit's result, then the summary.
    const QList<QJsonObject> lines = run.jsonLines();
    QCOMPARE(lines.size(), 2);
    const QJsonObject result = lines[0];
    QCOMPARE(result[u"type"].toString(), QStringLiteral("unit"));
    QCOMPARE(result[u"host"].toString(), unitName(150));
    QCOMPARE(result[u"ok"].toBool(), true);
    QCOMPARE(result[u"mode"].toString(), QStringLiteral("remote"));
    const QJsonArray levels = result[u"levels"].toArray();
    QCOMPARE(levels.size(), 6);
    QCOMPARE(levels[1].toObject()[u"name"].toString(), QStringLiteral("Input2"));
    // "level" holds the bare value and "db" the value with its unit.
    QCOMPARE(levels[1].toObject()[u"level"].toString(), QStringLiteral("2"));
    QCOMPARE(levels[1].toObject()[u"position"].toInt(), 10);
    QCOMPARE(levels[5].toObject()[u"level"].toString(), QStringLiteral("Off"));
    // Written as /api/units writes a unit: the level as it is read out too.
    QCOMPARE(levels[1].toObject()[u"db"].toString(), QStringLiteral("2 dB"));
    QCOMPARE(lines[1], (QJsonObject{{"type", "summary"}, {"ok", 1}, {"failed", 0}}));
}

void TestCtlProgram::exchangeOnStandardError()
{
    const auto unit = startUnit(150);
    QVERIFY(unit);
    // level first sends a dump, then the set command. -v shows both exchanges on standard error.
    const CtlRun run = runCtl({"level", "-v", "-H", host(150), "output", "-6"});
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.standardError.contains(R"(127.0.0.150:10001: sent "dump\r\n")"), run.standardError.constData());
    QVERIFY(run.standardError.contains(R"(127.0.0.150:10001: received "d000<BHNT61")"));
    // -6 dB is position 12 - (-6) = 18 on channel 6.
    QVERIFY(run.standardError.contains(R"(127.0.0.150:10001: sent "m6=18\r\n")"));
    QVERIFY(run.standardError.contains(R"(127.0.0.150:10001: received "X")"));
}

// Each row's positions follow 12 minus the level: +7 gives m5=5, -12 gives m4=24, -39 gives m1=51,
// and off gives 52.
void TestCtlProgram::level_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("unitSwitches");
    QTest::addColumn<QByteArray>("command"); // what the unit receives after the dump; empty: nothing
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("said");

    QTest::newRow("input2 at -6 dB") << QStringList{"input2", "-6"} << QStringList{} << QByteArray("m2=18\r\n") << 0
                                     << QByteArray("Input2 set to -6 dB [18]");
    QTest::newRow("channel 6 off") << QStringList{"6", "off"} << QStringList{} << QByteArray("m6=52\r\n") << 0
                                   << QByteArray("Output set to Off [52]");
    QTest::newRow("top of the scale") << QStringList{"3", "12"} << QStringList{} << QByteArray("m3=0\r\n") << 0
                                      << QByteArray("Input3 set to 12 dB [0]");
    QTest::newRow("bottom level") << QStringList{"Input1", "-39"} << QStringList{} << QByteArray("m1=51\r\n") << 0
                                  << QByteArray("Input1 set to -39 dB [51]");
    QTest::newRow("plus sign") << QStringList{"5", "+7"} << QStringList{} << QByteArray("m5=5\r\n") << 0
                               << QByteArray("Input5 set to 7 dB [5]");
    QTest::newRow("-6dB") << QStringList{"input2", "-6dB"} << QStringList{} << QByteArray("m2=18\r\n") << 0
                          << QByteArray("Input2 set to -6 dB [18]");
    QTest::newRow("-6 dB, two words") << QStringList{"input2", "-6", "dB"} << QStringList{} << QByteArray("m2=18\r\n")
                                      << 0 << QByteArray("Input2 set to -6 dB [18]");
    QTest::newRow("-6 dB, one word") << QStringList{"input2", "-6 dB"} << QStringList{} << QByteArray("m2=18\r\n")
                                     << 0 << QByteArray("Input2 set to -6 dB [18]");
    QTest::newRow("-12.0 is whole") << QStringList{"4", "-12.0"} << QStringList{} << QByteArray("m4=24\r\n") << 0
                                    << QByteArray("Input4 set to -12 dB [24]");
    QTest::newRow("before the options") << QStringList{"1", "-39db", "--force"} << QStringList{}
                                        << QByteArray("m1=51\r\n") << 0 << QByteArray("Input1 set to -39 dB [51]");
    // --position sends the raw position, and the output reports it as 12 - 5 = 7 dB.
    QTest::newRow("by position") << QStringList{"OUTPUT", "--position", "5"} << QStringList{} << QByteArray("m6=5\r\n")
                                 << 0 << QByteArray("Output set to 7 dB [5]");
    // The dump reports Local, so the level is not sent and the run exits 1. The next row shows
    // --force sends it anyway.
    QTest::newRow("local: not sent") << QStringList{"2", "0"} << QStringList{"--mode", "local"} << QByteArray() << 1
                                     << QByteArray("127.0.0.151:10001: the unit reports Local: level not sent");
    QTest::newRow("local, forced") << QStringList{"2", "0", "--force"} << QStringList{"--mode", "local"}
                                   << QByteArray("m2=12\r\n") << 0 << QByteArray("Input2 set to 0 dB [12]");
    // Commands go out in the order the pairs are given, not in channel order.
    QTest::newRow("all six, in the order given")
        << QStringList{"6", "off", "1", "12", "input2", "-6", "dB", "3", "0", "5", "-39", "4", "-6dB"} << QStringList{}
        << QByteArray("m6=52\r\nm1=0\r\nm2=18\r\nm3=12\r\nm5=51\r\nm4=18\r\n") << 0
        << QByteArray("Output set to Off [52], Input1 set to 12 dB [0], Input2 set to -6 dB [18], Input3 set to 0 dB "
                      "[12], Input5 set to -39 dB [51], Input4 set to -6 dB [18]");
    // With the unit in Local, none of the pairs is sent.
    QTest::newRow("several, local: none sent") << QStringList{"1", "0", "2", "0"} << QStringList{"--mode", "local"}
                                               << QByteArray() << 1 << QByteArray("level not sent");
}

void TestCtlProgram::level()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, unitSwitches);
    QFETCH(QByteArray, command);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, said);

    const auto unit = startUnit(151, unitSwitches);
    QVERIFY(unit);
    const CtlRun run = runCtl(QStringList{"level", "-H", host(151)} + arguments);
    QCOMPARE(run.exitCode, exitCode);
    // On failure, the expected text is looked for on standard error instead.
    QVERIFY2((exitCode == 0 ? run.standardOutput : run.standardError).contains(said), run.standardError.constData());
    QVERIFY(unit->waitForLog("gone: connection closed"));
    const QByteArray log = unit->log();
    // Each command goes out once the one before is acknowledged: one received line each.
    const QByteArrayList commands = command.split('\n').mid(0, command.count('\n'));
    // Counting received lines checks that nothing besides the dump and the expected commands
    // reached the unit.
    QCOMPARE(log.count("received"), 1 + commands.size());
    qsizetype after = log.indexOf("received \"dump");
    for (const QByteArray &each : commands) {
        // chopped(1) removes the CR. The log shows CR LF escaped as \r\n.
        const QByteArray visible = "received \"" + each.chopped(1) + "\\r\\n\"";
        const qsizetype at = log.indexOf(visible);
        // Each command must appear after the one before it, which proves the order they were sent
        // in.
        QVERIFY2(at > after, log.constData());
        after = at;
    }
}

void TestCtlProgram::mode_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("startMode");
    QTest::addColumn<QByteArray>("command");
    // The log shows local sent as s=0 and remote as s=1, each acknowledged by X.
    QTest::newRow("local") << "local" << "remote" << QByteArray(R"(received "s=0\r\n": mode Local, reply "X")");
    // "Remote" in capitals is accepted.
    QTest::newRow("remote") << "Remote" << "local" << QByteArray(R"(received "s=1\r\n": mode Remote, reply "X")");
}

void TestCtlProgram::mode()
{
    QFETCH(QString, mode);
    QFETCH(QString, startMode);
    QFETCH(QByteArray, command);

    const auto unit = startUnit(152, {"--mode", startMode});
    QVERIFY(unit);
    const CtlRun run = runCtl({"mode", mode, "-H", host(152)});
    QCOMPARE(run.exitCode, 0);
    QVERIFY(run.standardOutput.startsWith("127.0.0.152:10001: mode set to "));
    QVERIFY(unit->waitForLog(command));
    const CtlRun dump = runCtl({"dump", "--json", "-H", host(152)});
    // A fresh dump confirms that the unit's mode really changed.
    QCOMPARE(dump.jsonLines().value(0)[u"mode"].toString(), mode.toLower());
}

void TestCtlProgram::noAcknowledgement()
{
    const auto unit = startUnit(153, {"--no-ack"});
    QVERIFY(unit);
    // The unit never acknowledges, so the program gives up after the 300 ms timeout.
    const CtlRun run = runCtl({"mode", "local", "--timeout", "300", "-H", host(153)});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.standardError.contains("127.0.0.153:10001: no acknowledgement within 300 ms"),
             run.standardError.constData());
    // The summary still goes to standard output after the failure.
    QVERIFY(run.standardOutput.contains("0 ok, 1 failed"));
}

void TestCtlProgram::repliesInPieces_data()
{
    // The unit's state dump of 11 characters cut by the network into pieces of 1 to 5, or 9 and 2.
    QTest::addColumn<int>("chunk");
    for (const int chunk : {1, 2, 3, 4, 5, 9})
        QTest::addRow("%d", chunk) << chunk;
}

void TestCtlProgram::repliesInPieces()
{
    QFETCH(int, chunk);
    // The simulator cuts every reply it sends into pieces of this many bytes.
    const auto unit = startUnit(191, {"--chunk", QString::number(chunk), "--levels", "0,10,17,42,49,52"});
    QVERIFY(unit);

    const CtlRun dump = runCtl({"dump", "-H", host(191)});
    QCOMPARE(dump.exitCode, 0);
    QCOMPARE(dump.standardOutput, QByteArray("127.0.0.191:10001: Input1 12 dB [0], Input2 2 dB [10], Input3 -5 dB [17], "
                                             "Input4 -30 dB [42], Input5 -37 dB [49], Output Off [52]; mode Remote\n"
                                             "1 ok, 0 failed\n"));
    const CtlRun level = runCtl({"level", "-H", host(191), "input2", "-6"});
    QCOMPARE(level.exitCode, 0);
    QVERIFY2(level.standardOutput.contains("Input2 set to -6 dB [18]"), level.standardError.constData());
    const CtlRun mode = runCtl({"mode", "local", "-H", host(191)});
    QCOMPARE(mode.exitCode, 0);
    QVERIFY2(mode.standardOutput.contains("mode set to Local"), mode.standardError.constData());

    const CtlRun after = runCtl({"dump", "--json", "-H", host(191)});
    QCOMPARE(after.exitCode, 0);
    const QJsonObject state = after.jsonLines().value(0);
    QCOMPARE(state[u"mode"].toString(), QStringLiteral("local"));
    // Position 18 is the -6 dB that the level command set.
    QCOMPARE(state[u"levels"].toArray()[1].toObject()[u"position"].toInt(), 18);
    QVERIFY(unit->log().contains("in pieces of " + QByteArray::number(chunk) + " bytes"));
}

void TestCtlProgram::repliesReadFromTheStream_data()
{
    // What a scripted unit answers to the dump command and to the level command, each a list of
    // writes; the exit status, and what the program then says.
    QTest::addColumn<QByteArrayList>("dumpReply");
    QTest::addColumn<QByteArrayList>("levelReply");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("said");

    // Every row that succeeds prints the same result line.
    const QByteArray set = "127.0.0.160:10001: Input1 set to Off [52]";
    QTest::newRow("X with CR LF") << QByteArrayList{"d000<BHNT61"} << QByteArrayList{"X\r\n"} << 0 << set;
    QTest::newRow("dump with CR LF, X joined to a mode report")
        << QByteArrayList{"d000<BHNT61\r\n"} << QByteArrayList{"Xs=1"} << 0 << set;
    QTest::newRow("dump after stray bytes, cut 9 and 2")
        << QByteArrayList{"\r\n?", "d000<BHNT", "61"} << QByteArrayList{"X"} << 0 << set;
    QTest::newRow("X after a broken mode report") << QByteArrayList{"d000<BHNT61"} << QByteArrayList{"s=", "X"} << 0
                                                  << set;
    // The unexpected bytes are shown, escaped, after the timeout message.
    QTest::newRow("no reply form")
        << QByteArrayList{"d000<BHNT61"} << QByteArrayList{"OK\r\n"} << 1
        << QByteArray(R"(127.0.0.160:10001: no acknowledgement within 300 ms, unexpected reply "OK\r\n")");
    // The acknowledgement is matched by case: a lower-case x does not count.
    QTest::newRow("lower-case x") << QByteArrayList{"d000<BHNT61"} << QByteArrayList{"x"} << 1
                                  << QByteArray(R"(no acknowledgement within 300 ms, unexpected reply "x")");
}

// klv640ctl reads replies from the byte stream: joined, split, or after bytes that begin no
// reply, they count; bytes that begin none are shown when the awaited reply does not come.
void TestCtlProgram::repliesReadFromTheStream()
{
    QFETCH(QByteArrayList, dumpReply);
    QFETCH(QByteArrayList, levelReply);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, said);

    FakeUnit unit(address(ScriptedUnit));
    QVERIFY(unit.listen());
    // A piece beginning with "dump" gets the dump script; any other piece gets the level script.
    unit.onReceived = [&](const QByteArray &piece) {
        for (const QByteArray &write : piece.startsWith("dump") ? dumpReply : levelReply)
            unit.send(write);
    };
    const CtlRun run = runCtl({"level", "1", "off", "--timeout", "300", "-H", host(ScriptedUnit)});
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2((exitCode == 0 ? run.standardOutput : run.standardError).contains(said), run.standardError.constData());
    // Exactly one dump and one level command arrive, even in the rows that fail, so nothing is
    // retried.
    QCOMPARE(unit.received(), QByteArray("dump\r\nm1=52\r\n"));
}

void TestCtlProgram::manyUnitsOneHanging()
{
    // Three good units, one whose host takes the connection but that never answers, one address
    // where nothing listens: the hanging one holds up nobody.
    std::vector<std::unique_ptr<SimProcess>> units;
    for (int last : {154, 155, 156})
        units.push_back(startUnit(last));
    // This unit's host takes the connection but does not answer for 60 s, well beyond the 500 ms
    // timeout.
    units.push_back(startUnit(157, {"--accept-delay", "60000"}));
    // Units are checked only after all are pushed, since startUnit can return null.
    for (const auto &unit : units)
        QVERIFY(unit);

    // The hanging unit is listed first, yet with two jobs the other units still finish.
    const CtlRun run = runCtl({"dump", "--timeout", "500", "--jobs", "2", "-H", host(157), "-H", host(NoUnit), "-H",
                               host(154), "-H", host(155), "-H", host(156)});
    QCOMPARE(run.exitCode, 1);
    // In the order given, though the unit refusing the connection was done long before the
    // hanging one, and the good ones in between.
    const QByteArray state = ": Input1 0 dB [12], Input2 -6 dB [18], Input3 -12 dB [24], Input4 -18 dB [30], "
                             "Input5 -24 dB [36], Output 6 dB [6]; mode Remote\n";
    QCOMPARE(run.standardOutput, unitName(154).toLatin1() + state + unitName(155).toLatin1() + state
                                     + unitName(156).toLatin1() + state + "3 ok, 2 failed\n");
    // Failures are reported in the order given too: 157 before 159.
    QCOMPARE(run.standardError, QByteArray("klv640ctl: 127.0.0.157:10001: no state dump within 500 ms\n"
                                           "klv640ctl: 127.0.0.159:10001: not connected: Connection refused\n"));

    const CtlRun json = runCtl({"dump", "--json", "--timeout", "500", "-H", host(NoUnit), "-H", host(154)});
    QCOMPARE(json.exitCode, 1);
    const QList<QJsonObject> lines = json.jsonLines();
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.last(), (QJsonObject{{"type", "summary"}, {"ok", 1}, {"failed", 1}}));
    // The order of the unit lines is not asserted, so the failed unit is searched for.
    const auto failed = std::find_if(lines.begin(), lines.end(), [](const QJsonObject &line) {
        return line[u"type"] == QStringLiteral("unit") && !line[u"ok"].toBool();
    });
    QVERIFY(failed != lines.end());
    QCOMPARE((*failed)[u"host"].toString(), unitName(NoUnit));
    QVERIFY((*failed)[u"error"].toString().startsWith(QStringLiteral("not connected")));
}

void TestCtlProgram::hostsFile()
{
    const auto first = startUnit(154);
    const auto second = startUnit(155, {"--mode", "local"});
    QVERIFY(first && second);
    // Blank lines, comments (whole-line and trailing) and leading spaces are skipped. A bare
    // address and one with :10001 name the same unit.
    const QString hosts = write(QStringLiteral("room.hosts"),
                                "# the units of room 2\n\n127.0.0.154   # stage left\n 127.0.0.155:10001\n");
    // A unit named twice is worked once.
    const CtlRun run = runCtl({"dump", "--hosts", hosts, "-H", "127.0.0.154:10001"});
    QCOMPARE(run.exitCode, 0);
    QVERIFY(run.standardOutput.contains("127.0.0.154:10001: Input1 0 dB [12]"));
    QVERIFY(run.standardOutput.contains("127.0.0.155:10001: Input1 0 dB [12]"));
    // The second unit started in Local, and its line reports that mode.
    QVERIFY(run.standardOutput.contains("; mode Local\n"));
    QVERIFY(run.standardOutput.endsWith("2 ok, 0 failed\n"));
}

void TestCtlProgram::sendToEightUnits()
{
    const QByteArray update = updateOf(8000);
    const QString path = write(QStringLiteral("venue.vxu"), update);
    // 8000 data records, the end-of-file record and the header frame make 8002 frames of 26 bytes
    // each, as dryRun's 5 frames in 130 bytes confirm.
    const qsizetype wireBytes = 26 * 8002;

    std::vector<std::unique_ptr<SimProcess>> units;
    QStringList arguments{"send", path, "--timeout", "3000"};
    for (int i = 0; i < 8; ++i) {
        QStringList switches{"--save-update", m_dir.filePath(QStringLiteral("saved-%1.hex").arg(i))};
        // Unit 2 closes the connection 300 ms after answering the state query; it reads slowly
        // until then, so that the update is still on its way.
        if (i == 2)
            switches << "--close-after" << "1" << "--pause" << "300" << "--stall-after" << "20000";
        // Unit 5 stops reading after 1000 bytes, so its host's buffers fill and the sender waits
        // in vain for the 3000 ms timeout.
        if (i == 5)
            switches << "--stall-after" << "1000";
        units.push_back(startUnit(170 + i, switches));
        QVERIFY(units.back());
        arguments << "-H" << host(170 + i);
    }

    const CtlRun run = runCtl(arguments);
    QCOMPARE(run.exitCode, 1);
    // Six units succeed and units 2 and 5 fail.
    QVERIFY(run.standardOutput.endsWith("6 ok, 2 failed\n"));
    for (int i = 0; i < 8; ++i) {
        if (i == 2 || i == 5)
            continue;
        QVERIFY(run.standardOutput.contains(unitName(170 + i).toLatin1()
                                            + QByteArray(": update taken by the unit's host: ")
                                            + QByteArray::number(wireBytes) + " bytes in "));
        SimProcess &unit = *units[static_cast<std::size_t>(i)];
        QVERIFY(unit.waitForLog("update written as Intel HEX"));
        // Each unit that succeeded saved exactly the file's record lines.
        QCOMPARE(readAll(m_dir.filePath(QStringLiteral("saved-%1.hex").arg(i))), recordLinesOf(update));
        // The state first, as the window asks for it after connecting, then the frames.
        const QByteArray log = unit.log();
        QVERIFY(log.contains(R"(received "dump\r\n", reply "d000<BHNT61")"));
        // The unit counts 8001 records, the data and the end-of-file record, without the header
        // frame.
        QVERIFY(log.contains(R"(update received: header "VEK Systems Vexlo2 v1.0.00", 8001 records in 8001 frames)"));
        QVERIFY(log.indexOf("received \"dump") < log.indexOf("update: header frame"));
    }
    const QString error = QString::fromUtf8(run.standardError);
    const QRegularExpression closed(
        QStringLiteral("127.0.0.172:10001: connection closed after the unit's host took (\\d+) of %1 bytes\n")
            .arg(wireBytes));
    const QRegularExpressionMatch closedMatch = closed.match(error);
    QVERIFY2(closedMatch.hasMatch(), qPrintable(error));
    // The count taken lies strictly between 0 and the whole, so the close fell in the middle of
    // the update.
    QVERIFY(closedMatch.captured(1).toLongLong() > 0);
    QVERIFY(closedMatch.captured(1).toLongLong() < wireBytes);
    const QRegularExpression stalled(
        QStringLiteral("127.0.0.175:10001: update not taken whole: (\\d+) of %1 bytes taken by the unit's host, none "
                       "more within 3000 ms\n")
            .arg(wireBytes));
    const QRegularExpressionMatch stalledMatch = stalled.match(error);
    QVERIFY2(stalledMatch.hasMatch(), qPrintable(error));
    QVERIFY(stalledMatch.captured(1).toLongLong() < wireBytes);
    // What the closing unit got before it closed is a part of the update, not all of it.
    QVERIFY(units[2]->waitForLog("update received: "));
    QVERIFY(units[2]->log().contains("(ended by connection closed)"));
    QVERIFY(units[2]->waitForLog("update written as Intel HEX"));
    const QByteArray part = readAll(m_dir.filePath(QStringLiteral("saved-2.hex")));
    QVERIFY(part.size() < recordLinesOf(update).size());
    // The part saved is a prefix of the record lines, so nothing was reordered or skipped before
    // the close.
    QVERIFY(recordLinesOf(update).startsWith(part));
}

// A unit that takes its bytes slowly still holds some in its receive buffer when its host has
// acknowledged the last one; ending the connection then must not throw those away.
void TestCtlProgram::sendToASlowUnitArrivesWhole()
{
    // 400 data records and the end-of-file record make the 401 frames the unit must log.
    const QByteArray update = updateOf(400);
    const QString path = write(QStringLiteral("slow.vxu"), update);
    const QString saved = m_dir.filePath(QStringLiteral("slow.hex"));
    // A slow read rate with a small receive buffer keeps bytes waiting in the unit after its host
    // has acknowledged them.
    const auto unit = startUnit(182, {"--save-update", saved, "--read-rate", "40000", "--receive-buffer", "4096",
                                      "--segment-size", "1460"});
    QVERIFY(unit);

    const CtlRun run = runCtl({"send", path, "-H", host(182)});
    QCOMPARE(run.exitCode, 0);
    QVERIFY(unit->waitForLog("update written as Intel HEX", 10000));
    QVERIFY2(unit->log().contains("401 records in 401 frames"), unit->log().constData());
    QCOMPARE(readAll(saved), recordLinesOf(update));
}

void TestCtlProgram::sendToAUnitThatClosesOnceItHasTheUpdate_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("wireBytes");
    QTest::addColumn<QByteArray>("unitHadIt"); // what the unit logs once it has the whole update
    // 256 data records, the end-of-file record and the header frame make 258 frames of 26 bytes.
    QTest::newRow("whole update") << updateOf(256) << 26 * 258 << QByteArray("(ended by end-of-file record)");
    // With no records, the wire carries the header frame alone: 26 bytes.
    QTest::newRow("header frame alone") << updateFile(SourceHeader, {}) << 26
                                        << QByteArray(R"(update: header frame "VEK Systems Vexlo2 v1.0.00")");
}

// The unit closes the connection in the turn it reads the update's last byte (the dump command,
// 6 bytes, before it): it has logged the whole update, and its close acknowledges every byte,
// before the system's delayed acknowledgement could let any look at the count see it. A close
// on a timer after the dump would race klv640ctl's answer to the dump on a busy machine.
void TestCtlProgram::sendToAUnitThatClosesOnceItHasTheUpdate()
{
    QFETCH(QByteArray, file);
    QFETCH(int, wireBytes);
    QFETCH(QByteArray, unitHadIt);
    const QString path = write(QStringLiteral("closing.vxu"), file);
    // The extra 6 bytes are the "dump\r\n" that comes before the update.
    const auto unit = startUnit(192, {"--close-after-bytes", QString::number(6 + wireBytes)});
    QVERIFY(unit);

    const CtlRun run = runCtl({"send", path, "-H", host(192)});
    QVERIFY(unit->waitForLog("gone: connection closed"));
    const QByteArray log = unit->log();
    QVERIFY2(log.contains(unitHadIt) && log.indexOf(unitHadIt) < log.indexOf("closing the connection"), log.constData());
    // The unit's close does not make the send a failure.
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(QRegularExpression(QStringLiteral("^127.0.0.192:10001: update taken by the unit's host: %1 bytes in "
                                               "\\d+\\.\\d\\d s, then the unit closed the connection; not proof that "
                                               "the unit read or applied it\n1 ok, 0 failed\n$")
                                    .arg(wireBytes))
                 .match(QString::fromUtf8(run.standardOutput))
                 .hasMatch(),
             run.standardOutput.constData());

    const CtlRun json = runCtl({"send", path, "--json", "-H", host(192)});
    QCOMPARE(json.exitCode, 0);
    // The second JSON line carries the unit's result.
    const QJsonObject result = json.jsonLines().value(1);
    QCOMPARE(result[u"ok"].toBool(), true);
    QCOMPARE(result[u"bytes"].toInt(), wireBytes);
    QCOMPARE(result[u"taken"].toInt(), wireBytes);
    // The closedByUnit flag records the close, while taken equals bytes.
    QCOMPARE(result[u"closedByUnit"].toBool(), true);
}

// The protocol has no reply to an update: a unit that stops reading after 1000 bytes, whose host
// still takes the rest into its buffers, cannot be told from one that read it all. The result
// says what is known, the host took every byte, and no more.
void TestCtlProgram::sendSaysWhatIsKnown()
{
    // 256 data records, the end-of-file record and the header frame make 258 × 26 = 6708 bytes on
    // the wire.
    const QString path = write(QStringLiteral("stalled.vxu"), updateOf(256));
    const auto unit = startUnit(193, {"--stall-after", "1000"});
    QVERIFY(unit);

    const CtlRun run = runCtl({"send", path, "-H", host(193)});
    // The host took every byte, so the run succeeds even though the unit stalled.
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(QRegularExpression(QStringLiteral("^127.0.0.193:10001: update taken by the unit's host: 6708 bytes in "
                                               "\\d+\\.\\d\\d s; not proof that the unit read or applied it\n"
                                               "1 ok, 0 failed\n$"))
                 .match(QString::fromUtf8(run.standardOutput))
                 .hasMatch(),
             run.standardOutput.constData());
    // What the unit itself read of it.
    QVERIFY(unit->waitForLog("update received: "));
    // The header frame and 37 record frames make 26 + 37 × 26 = 988 bytes. A 38th frame would pass
    // 1000.
    QVERIFY2(unit->log().contains("37 records in 37 frames"), unit->log().constData());

    const CtlRun json = runCtl({"send", path, "--json", "-H", host(193)});
    QCOMPARE(json.exitCode, 0);
    const QJsonObject result = json.jsonLines().value(1);
    QCOMPARE(result[u"type"].toString(), QStringLiteral("unit"));
    QCOMPARE(result[u"ok"].toBool(), true);
    QCOMPARE(result[u"bytes"].toInt(), 6708);
    QCOMPARE(result[u"taken"].toInt(), 6708);
    QCOMPARE(result[u"closedByUnit"].toBool(), false);
    // There is no "delivered" key: the result claims nothing about whether the unit read the
    // update.
    QVERIFY(!result.contains(u"delivered"));
}

void TestCtlProgram::sendNothingOfARefusedFile_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("complaint");
    QTest::newRow("checksum") << updateFile(SourceHeader, {dataRecord(0x10, "\x01\x02"), ":0100FF01"})
                              << QByteArray(":3:8: refused: the checksum does not hold");
    // Accepted by the import, but the count byte promises more than the line carries.
    QTest::newRow("record that cannot be sent")
        << updateFile(SourceHeader, {dataRecord(0x10, "\x01"), recordLine(QByteArray::fromHex("05001000ABCD"))})
        << QByteArray(":3: not sent: this record cannot be sent");
}

void TestCtlProgram::sendNothingOfARefusedFile()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, complaint);
    const auto unit = startUnit(158);
    QVERIFY(unit);
    const QString path = write(QStringLiteral("refused.vxu"), file);
    const CtlRun run = runCtl({"send", path, "-H", host(158)});
    // A refused file exits 1 here, not 2.
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.standardError.contains(path.toUtf8() + complaint), run.standardError.constData());
    // Nothing was sent: the unit saw no connection at all, even once the program has ended.
    QCOMPARE(unit->stop(), 0);
    QVERIFY(!unit->log().contains("controller connected"));
}

void TestCtlProgram::dryRun()
{
    const auto unit = startUnit(158);
    QVERIFY(unit);
    const QString path = write(QStringLiteral("dry.vxu"), updateOf(3));
    // 3 data records and the end-of-file record make 4 record frames. With the header frame that
    // is 5 × 26 = 130 bytes.
    const CtlRun run = runCtl({"send", "--dry-run", "-v", path, "-H", host(158)});
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.standardOutput.contains(
                 R"(127.0.0.158:10001: would send 130 bytes: header frame "VEK Systems Vexlo2 v1.0.00" and 4 record frames)"),
             run.standardOutput.constData());
    // The end-of-file record's frame: count, address, type 1, then spaces.
    QVERIFY(run.standardOutput.contains(R"(frame 4: "\x00\x00\x00\x01                      ")"));
    // One record frame is one.
    const QString one = write(QStringLiteral("one.vxu"), updateFile(SourceHeader, {EndOfFile}));
    // No -H is given: a dry run needs no unit. A single frame is named in the singular.
    QVERIFY(runCtl({"send", "--dry-run", one}).standardOutput.endsWith(" and 1 record frame\n"));
    QCOMPARE(unit->stop(), 0);
    QVERIFY(!unit->log().contains("controller connected"));
}

void TestCtlProgram::watchModeReports()
{
    const auto unit = startUnit(180);
    QVERIFY(unit);
    QProcess watch;
    QByteArray output;
    // Output is collected as it arrives, because watch keeps running until it is signalled.
    connect(&watch, &QProcess::readyReadStandardOutput, this, [&] { output += watch.readAllStandardOutput(); });
    watch.start(ctlProgram(), {"watch", "-H", host(180)});
    QVERIFY(QTest::qWaitFor([&] { return output.contains("state: Input1"); }, 10000));
    // Each press toggles the simulated unit's mode, so the unit reports Local and then Remote.
    unit->pressFrontPanel();
    QVERIFY(QTest::qWaitFor([&] { return output.contains("127.0.0.180:10001: mode report: Local\n"); }, 10000));
    unit->pressFrontPanel();
    QVERIFY(QTest::qWaitFor([&] { return output.contains("127.0.0.180:10001: mode report: Remote\n"); }, 10000));
    // Each line begins with a timestamp.
    const QList<QByteArray> lines = output.trimmed().split('\n');
    for (const QByteArray &line : lines)
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}"))
                     .match(QString::fromUtf8(line))
                     .hasMatch(),
                 line.constData());

    ::kill(static_cast<pid_t>(watch.processId()), SIGINT);
    QVERIFY(QTest::qWaitFor([&] { return watch.state() == QProcess::NotRunning; }, 10000));
    QCOMPARE(watch.exitStatus(), QProcess::NormalExit);
    QCOMPARE(watch.exitCode(), 0);
    output += watch.readAllStandardOutput();
    QVERIFY(output.contains("127.0.0.180:10001: watched, 2 mode reports\n1 ok, 0 failed\n"));
    // Watch without --every sent one dump and then only listened for mode reports.
    QCOMPARE(unit->log().count("received"), 1);
}

void TestCtlProgram::watchChanges()
{
    // A scripted unit whose second and later dumps tell of other levels and another mode.
    FakeUnit unit(address(ScriptedUnit));
    QVERIFY(unit.listen());
    int dumps = 0;
    // The first dump gets one state, and every later dump another.
    unit.onReceived = [&](const QByteArray &) { unit.send(++dumps == 1 ? "d000<BHNT61" : "d000<CHNd60"); };
    QProcess watch;
    QByteArray output;
    connect(&watch, &QProcess::readyReadStandardOutput, this, [&] { output += watch.readAllStandardOutput(); });
    // --every 0.05 repeats the dump every 50 ms.
    watch.start(ctlProgram(), {"watch", "--json", "--every", "0.05", "-H", host(ScriptedUnit)});
    QVERIFY(QTest::qWaitFor([&] { return output.contains("\"changed\""); }, 10000));
    // Waiting for four dumps means the changed state came back at least twice more.
    QVERIFY(QTest::qWaitFor([&] { return dumps >= 4; }, 10000));
    // QProcess::terminate sends SIGTERM here, and the watch is still expected to exit 0.
    watch.terminate();
    QVERIFY(QTest::qWaitFor([&] { return watch.state() == QProcess::NotRunning; }, 10000));
    QCOMPARE(watch.exitCode(), 0);
    output += watch.readAllStandardOutput();

    // A CtlRun is reused only to parse the JSON lines collected from the watch.
    CtlRun run;
    run.standardOutput = output;
    const QList<QJsonObject> lines = run.jsonLines();
    const auto events = std::count_if(lines.begin(), lines.end(),
                                      [](const QJsonObject &line) { return line[u"type"] == QStringLiteral("event"); });
    // The state once, then one change, however often the same state came again.
    QCOMPARE(events, 2);
    QCOMPARE(lines[0][u"event"].toString(), QStringLiteral("state"));
    const QJsonObject change = lines[1];
    QCOMPARE(change[u"event"].toString(), QStringLiteral("changed"));
    QCOMPARE(change[u"mode"].toString(), QStringLiteral("local"));
    const QJsonArray changed = change[u"changed"].toArray();
    QCOMPARE(changed.size(), 2);
    QCOMPARE(changed[0].toObject(), (QJsonObject{{"channel", 2}, {"name", "Input2"}, {"from", 18}, {"to", 19}}));
    // A position going to 52 reports the change as to Off.
    QCOMPARE(changed[1].toObject(), (QJsonObject{{"channel", 5}, {"name", "Input5"}, {"from", 36}, {"to", 52}}));
    QCOMPARE(lines.last(), (QJsonObject{{"type", "summary"}, {"ok", 1}, {"failed", 0}}));
    QVERIFY(unit.received().startsWith("dump\r\ndump\r\n"));
    // Every byte the unit received was a whole "dump\r\n", so watch sent nothing but dumps.
    QCOMPARE(unit.received(), QByteArray("dump\r\n").repeated(unit.received().size() / 6));
}

void TestCtlProgram::watchEndsWhenUnitsAreLost()
{
    auto unit = startUnit(181);
    QVERIFY(unit);
    QProcess watch;
    QByteArray output;
    connect(&watch, &QProcess::readyReadStandardOutput, this, [&] { output += watch.readAllStandardOutput(); });
    watch.start(ctlProgram(), {"watch", "-H", host(181)});
    QVERIFY(QTest::qWaitFor([&] { return output.contains("state: Input1"); }, 10000));
    // Losing the only unit ends the watch by itself, with exit 1 and the loss named on standard
    // error.
    QCOMPARE(unit->stop(), 0);
    QVERIFY(QTest::qWaitFor([&] { return watch.state() == QProcess::NotRunning; }, 10000));
    QCOMPARE(watch.exitCode(), 1);
    QVERIFY(watch.readAllStandardError().contains("127.0.0.181:10001: connection closed"));
}

QTEST_GUILESS_MAIN(TestCtlProgram)
#include "tst_ctlprogram.moc"
