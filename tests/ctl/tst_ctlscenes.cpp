// klv640ctl scene as a process against klv640-sim processes and real show files: what each unit
// receives (the simulated unit logs every command with its time), what it reports afterwards,
// and what the show file holds.
#include "tests/ctl/ctlrun.h"
#include "tests/sim/simprocess.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Nobody listens here.
constexpr int NoUnit = 119;

// Loopback address 127.0.0.last; each simulated unit gets its own, so the several units of one
// test run side by side.
QString host(int last) { return QStringLiteral("127.0.0.%1").arg(last); }

// A missing or unreadable file gives an empty array, which showJson turns into an empty object
// rather than failing.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Truncate so a shorter text leaves no tail of an earlier show; a short write fails the test
// through the size comparison.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A file that does not parse gives an empty object, so value() lookups on it return their
// defaults.
QJsonObject showJson(const QString &path) { return QJsonDocument::fromJson(readAll(path)).object(); }

// The positions a unit reports, as "dump --json" gives them, and its mode.
struct Reported
{
    // One entry per element of "levels", -1 for one without a position; empty, like mode, when the
    // dump failed.
    QList<int> positions;
    QString mode;
};

// The unit's received commands in order, joined by spaces, for example "m1=10 m3=10" for two level
// commands.
QString commandsOf(const QByteArray &log) { return commandsReceived(log).join(u' '); }

// Every level command in a unit's log with the time the unit took it, in milliseconds.
struct Logged
{
    qint64 atMs;
    int channel;
    int position;
};

// Keeps only level commands "mC=P" for channels 1 to 6; mode commands and other log lines are
// passed over, so the list can be checked channel by channel.
QList<Logged> levelCommandsOf(const QByteArray &log)
{
    // MultilineOption lets ^ match at the start of every log line; the log shows the received CR
    // LF as escaped text, so the pattern looks for a backslash before r and before n.
    static const QRegularExpression line(
        QStringLiteral("^(\\d\\d):(\\d\\d):(\\d\\d)\\.(\\d\\d\\d) received \"m([1-6])=([0-9]+)\\\\r\\\\n\""),
        QRegularExpression::MultilineOption);
    QList<Logged> commands;
    for (const QRegularExpressionMatch &match : line.globalMatch(QString::fromLatin1(log))) {
        // Clock time to milliseconds: 01:02:03.004 gives ((1 * 60 + 2) * 60 + 3) * 1000 + 4 =
        // 3723004.
        const qint64 ms = ((match.captured(1).toLongLong() * 60 + match.captured(2).toLongLong()) * 60
                           + match.captured(3).toLongLong())
                              * 1000
                          + match.captured(4).toLongLong();
        commands.append({ms, match.captured(5).toInt(), match.captured(6).toInt()});
    }
    return commands;
}

} // namespace

// Each slot runs klv640ctl one or more times through runCtl against units from startUnit; init
// gives every test a new temporary directory and show path, and cleanup drops the units the test
// started.
class TestCtlScenes : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void wrongCommandLine_data();
    void wrongCommandLine();

    void storeRecallDumpOnEightUnits();
    void recallSafeChannelsAndSettledChannelsGetNoCommand();
    void fadeWalksEveryChannelToItsTargetOnTime();
    void unitInLocalIsSkippedUnlessForced();
    void unreachableUnitGivesAPartialResult();
    void undoRestoresEveryUnit();
    void goWalksTheCueListAcrossRuns();
    void cueGoneOnceAcceptedWhateverTheUnit();
    void storeKeepsUnknownFields();
    void corruptShowIsNamedAndLeftAlone_data();
    void corruptShowIsNamedAndLeftAlone();
    void manageAShow();

private:
    SimProcess *startUnit(int last, const QStringList &switches = {});
    Reported reported(SimProcess *unit);
    QString unitHost(SimProcess *unit) const { return unit->address().toString(); }

    // Owns the directory of the show file; replacing it in init deletes the previous test's
    // directory and the show in it.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_show;
    // Owns every started unit; the raw pointers that startUnit hands out stay valid until cleanup
    // clears this.
    std::vector<std::unique_ptr<SimProcess>> m_units;
};

void TestCtlScenes::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Only a path: the file does not exist until the test or klv640ctl writes it.
    m_show = m_dir->filePath(QStringLiteral("show.json"));
}

// Destroys every SimProcess of the test; m_dir lives on until the next init replaces it.
void TestCtlScenes::cleanup() { m_units.clear(); }

// Starts a simulated unit on 127.0.0.last with "--pause 0" followed by the given switches; on
// failure the unit is dropped and nullptr returned, which each test checks with QVERIFY.
SimProcess *TestCtlScenes::startUnit(int last, const QStringList &switches)
{
    auto unit = std::make_unique<SimProcess>(QHostAddress(host(last)));
    if (!unit->start(QStringList{QStringLiteral("--pause"), QStringLiteral("0")} + switches))
        return nullptr;
    m_units.push_back(std::move(unit));
    return m_units.back().get();
}

// Reads a unit's state back through klv640ctl itself ("dump --json -H host"), from the first JSON
// line's "levels" positions and "mode".
Reported TestCtlScenes::reported(SimProcess *unit)
{
    const CtlRun run = runCtl({"dump", "--json", "-H", unitHost(unit)});
    Reported state;
    const QList<QJsonObject> lines = run.jsonLines();
    // A failed dump yields an empty Reported, so the caller's comparison fails instead of reading
    // lines that are not there.
    if (run.exitCode != 0 || lines.isEmpty())
        return state;
    for (const QJsonValue &level : lines.first().value("levels").toArray())
        state.positions << level.toObject().value("position").toInt(-1);
    state.mode = lines.first().value("mode").toString();
    return state;
}

// Each row: a command line and a text that stderr must contain; "s.json" is a relative name that
// no test creates.
void TestCtlScenes::wrongCommandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("complaint");

    QTest::newRow("no subcommand") << QStringList{"scene", "--show", "s.json"} << "scene wants a subcommand";
    QTest::newRow("unknown subcommand") << QStringList{"scene", "explode", "--show", "s.json"}
                                        << "unknown scene subcommand: explode";
    QTest::newRow("no show") << QStringList{"scene", "list"} << "scene list wants --show FILE";
    QTest::newRow("recall without a name") << QStringList{"scene", "recall", "--show", "s.json"} << "scene recall wants NAME";
    QTest::newRow("fade above 60") << QStringList{"scene", "recall", "A", "--show", "s.json", "--fade", "61"}
                                   << "--fade wants seconds from 0 to 60";
    QTest::newRow("negative fade") << QStringList{"scene", "go", "--show", "s.json", "--fade", "-1"}
                                   << "--fade wants seconds from 0 to 60";
    QTest::newRow("fade not a number") << QStringList{"scene", "undo", "--show", "s.json", "--fade", "slow"}
                                       << "--fade wants seconds from 0 to 60";
    QTest::newRow("fade on list") << QStringList{"scene", "list", "--show", "s.json", "--fade", "2"}
                                  << "--fade does not apply";
    QTest::newRow("units on delete") << QStringList{"scene", "delete", "A", "--show", "s.json", "-H", "127.0.0.1"}
                                     << "-H, --hosts and --unit do not apply";
    // Channels run 1 to 6, so 7 is refused.
    QTest::newRow("a safe channel 7") << QStringList{"scene", "safe", "Stage", "7", "--show", "s.json"} << "not a channel: 7";
    QTest::newRow("cues and --clear") << QStringList{"scene", "cues", "A", "--clear", "--show", "s.json"} << "not both";
    QTest::newRow("stray word") << QStringList{"scene", "undo", "now", "--show", "s.json"} << "unexpected argument: now";
}

// Every bad command line must end with exit code 2, name its complaint on stderr and print nothing
// on stdout.
void TestCtlScenes::wrongCommandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, complaint);
    const CtlRun run = runCtl(arguments);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.standardError.contains(complaint.toUtf8()), run.standardError.constData());
    QVERIFY(run.standardOutput.isEmpty());
}

// Eight units with levels of their own: their dumped state is taken as the truth, stored in one
// scene, overwritten, then recalled from the show alone.
void TestCtlScenes::storeRecallDumpOnEightUnits()
{
    QList<SimProcess *> units;
    QStringList hosts;
    for (int i = 0; i < 8; ++i) {
        // Each unit its own levels, and every other one in Local.
        QStringList levels;
        for (int c = 0; c < 6; ++c)
            levels << QString::number((i * 7 + c * 9) % 53);
        SimProcess *unit = startUnit(102 + i, {"--levels", levels.join(u','), "--mode", i % 2 ? "local" : "remote"});
        QVERIFY(unit);
        units << unit;
        hosts << "-H" << unitHost(unit);
    }
    QList<Reported> stored;
    for (SimProcess *unit : units)
        stored << reported(unit);

    // The units of the scene are those named by -H; the output counts units ok and failed.
    CtlRun run = runCtl(QStringList{"scene", "store", "Evening", "--show", m_show} + hosts);
    QCOMPARE(run.exitCode, 0);
    QVERIFY(run.standardOutput.contains("8 ok, 0 failed"));
    QVERIFY(run.standardOutput.contains("scene \"Evening\" stored: 8 units"));

    // Every unit elsewhere: all Off, and in Remote.
    run = runCtl(QStringList{"level", "1", "off", "2", "off", "3", "off", "4", "off", "5", "off", "6", "off", "--force"} + hosts);
    QCOMPARE(run.exitCode, 0);
    // All in Remote, so the odd units now differ from the scene in mode as well as in levels.
    run = runCtl(QStringList{"mode", "remote"} + hosts);
    QCOMPARE(run.exitCode, 0);

    // No -H: the recall finds its units in the show file.
    run = runCtl({"scene", "recall", "Evening", "--show", m_show, "--json"});
    QCOMPARE(run.exitCode, 0);
    const QList<QJsonObject> lines = run.jsonLines();
    // One JSON line per unit, then a summary line with the count of units ok.
    QCOMPARE(lines.size(), 9);
    QCOMPARE(lines.last().value("type").toString(), QString("summary"));
    QCOMPARE(lines.last().value("ok").toInt(), 8);
    for (int i = 0; i < 8; ++i) {
        const Reported now = reported(units[i]);
        QCOMPARE(now.positions, stored[i].positions);
        QCOMPARE(now.mode, stored[i].mode);
        // The mode goes after every level.
        const QString commands = commandsOf(units[i]->log());
        // Odd units were stored in Local, so their last command must set the mode, and s=0 is the
        // one for Local.
        if (i % 2)
            QVERIFY2(commands.endsWith("s=0"), qPrintable(commands));
    }
}

// Two rules of a recall: channels marked safe for a unit are left alone, and channels already at
// the scene's position get no command.
void TestCtlScenes::recallSafeChannelsAndSettledChannelsGetNoCommand()
{
    SimProcess *unit = startUnit(112, {"--levels", "10,10,10,10,10,10"});
    QVERIFY(unit);
    QCOMPARE(runCtl({"scene", "store", "Low", "--show", m_show, "-H", unitHost(unit)}).exitCode, 0);
    // A unit stored from -H is named in the show by host and port.
    const QString name = unitHost(unit) + ":10001";
    // Channel 2 and the word "output" end up as the safe channels [2, 6].
    QCOMPARE(runCtl({"scene", "safe", name, "2", "output", "--show", m_show}).exitCode, 0);
    QCOMPARE(showJson(m_show).value("units").toArray().first().toObject().value("safe").toArray(), QJsonArray({2, 6}));

    // A level of 0 (dB) is position 12, so channels 1, 2, 3 and 6 move from 10 to 12 while 4 and 5
    // stay at 10.
    QCOMPARE(runCtl({"level", "1", "0", "2", "0", "3", "0", "6", "0", "-H", unitHost(unit)}).exitCode, 0);
    const qsizetype before = unit->log().size();
    const CtlRun run = runCtl({"scene", "recall", "Low", "--show", m_show});
    QCOMPARE(run.exitCode, 0);
    // Trace: 2 and 6 are safe and 4 and 5 already at 10, which leaves only 1 and 3 to send; the
    // safe ones keep 12.
    QCOMPARE(commandsOf(unit->log().mid(before)), QString("m1=10 m3=10"));
    const Reported now = reported(unit);
    QCOMPARE(now.positions, (QList<int>{10, 12, 10, 10, 10, 12}));

    // Already there: nothing is sent, and it still succeeds.
    const qsizetype again = unit->log().size();
    // A second recall finds every channel that is not safe at 10: exit 0, "nothing sent", and
    // nothing new in the log.
    const CtlRun settled = runCtl({"scene", "recall", "Low", "--show", m_show});
    QCOMPARE(settled.exitCode, 0);
    QVERIFY(settled.standardOutput.contains("nothing sent"));
    QCOMPARE(commandsOf(unit->log().mid(again)), QString());
}

// A unit that acknowledges within 2 ms: the fade's commands walk each channel one way, never
// twice the same, to exactly its target, and its last goes out 2 s after its first.
void TestCtlScenes::fadeWalksEveryChannelToItsTargetOnTime()
{
    SimProcess *unit = startUnit(113, {"--ack-delay", "2", "--levels", "52,52,52,0,30,20"});
    QVERIFY(unit);
    // The scene Target holds the start levels 52, 52, 52, 0, 30, 20.
    QCOMPARE(runCtl({"scene", "store", "Target", "--show", m_show, "-H", unitHost(unit)}).exitCode, 0);
    // Position grows as the level falls: d dB gives 12 - d and off gives 52, so 12 is 0, -30 is 42
    // and -1 is 13.
    QCOMPARE(runCtl({"level", "1", "12", "2", "-30", "3", "off", "4", "off", "5", "12", "6", "-1", "-H", unitHost(unit)}).exitCode, 0);
    const Reported start = reported(unit);
    // Channel 3 starts at its target 52 and must get nothing; the others must move up (1, 2, 5, 6)
    // or down (4).
    QCOMPARE(start.positions, (QList<int>{0, 42, 52, 52, 0, 13}));

    // Only what is logged after this point belongs to the fade.
    const qsizetype before = unit->log().size();
    const CtlRun run = runCtl({"scene", "recall", "Target", "--show", m_show, "--fade", "2"});
    QCOMPARE(run.exitCode, 0);
    const QList<Logged> commands = levelCommandsOf(unit->log().mid(before));
    // More than 20 commands: the fade moves in many steps, not one command per channel.
    QVERIFY(commands.size() > 20);
    const QList<int> target{52, 52, 52, 0, 30, 20};
    QList<int> last = start.positions;
    for (const Logged &command : commands) {
        const int c = command.channel - 1;
        // 1 when the channel's position number must rise, -1 when it must fall; each command must
        // move strictly that way from the previous one for its channel.
        const int direction = target[c] > start.positions[c] ? 1 : -1;
        QVERIFY2(target[c] != start.positions[c], qPrintable(QString("channel %1 needed no command").arg(c + 1)));
        QVERIFY2((command.position - last[c]) * direction > 0,
                 qPrintable(QString("channel %1: %2 after %3").arg(c + 1).arg(command.position).arg(last[c])));
        last[c] = command.position;
    }
    // Each channel's last command is its target, and channel 3, never sent anything, keeps 52 in
    // last.
    QCOMPARE(last, target);
    const qint64 took = commands.last().atMs - commands.first().atMs;
    // First to last command must span the 2 s of --fade 2, within 50 ms.
    QVERIFY2(std::abs(took - 2000) <= 50, qPrintable(QString("the fade took %1 ms").arg(took)));
    QCOMPARE(reported(unit).positions, target);
}

// A unit that now reports Local is refused by recall without --force; with --force the scene is
// sent.
void TestCtlScenes::unitInLocalIsSkippedUnlessForced()
{
    SimProcess *unit = startUnit(114, {"--levels", "5,5,5,5,5,5"});
    QVERIFY(unit);
    QCOMPARE(runCtl({"scene", "store", "Five", "--show", m_show, "-H", unitHost(unit)}).exitCode, 0);
    QCOMPARE(runCtl({"level", "1", "off", "-H", unitHost(unit)}).exitCode, 0);
    QCOMPARE(runCtl({"mode", "local", "-H", unitHost(unit)}).exitCode, 0);

    qsizetype before = unit->log().size();
    CtlRun run = runCtl({"scene", "recall", "Five", "--show", m_show});
    // Exit 1 for the refusal, with the reason on stderr.
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.standardError.contains("shows Local: not recalled"), run.standardError.constData());
    QCOMPARE(commandsOf(unit->log().mid(before)), QString());
    // A refused recall leaves no undo entry in the show.
    QVERIFY(showJson(m_show).value("undo").toArray().isEmpty());

    before = unit->log().size();
    run = runCtl({"scene", "recall", "Five", "--show", m_show, "--force"});
    QCOMPARE(run.exitCode, 0);
    // The levels all the same, and the scene's mode last.
    QCOMPARE(commandsOf(unit->log().mid(before)), QString("m1=5 s=1"));
    // Only channel 1 differed, so "m1=5" alone went out, and s=1 brought the unit back to Remote.
    const Reported now = reported(unit);
    QCOMPARE(now.positions, (QList<int>{5, 5, 5, 5, 5, 5}));
    QCOMPARE(now.mode, QString("remote"));
}

// One unit of the scene cannot be reached; the other two still get their levels, and the run exits
// 1 with the count of each.
void TestCtlScenes::unreachableUnitGivesAPartialResult()
{
    SimProcess *first = startUnit(115, {"--levels", "1,2,3,4,5,6"});
    SimProcess *second = startUnit(116, {"--levels", "6,5,4,3,2,1"});
    QVERIFY(first && second);
    QCOMPARE(runCtl({"scene", "store", "Room", "--show", m_show, "-H", unitHost(first), "-H", unitHost(second)}).exitCode, 0);
    // A third unit of the scene that is not there today.
    QJsonObject show = showJson(m_show);
    // QJsonArray and QJsonObject values come out as copies, so each change is written back up the
    // chain: parts into room, room into scenes, scenes and units into show.
    QJsonArray units = show.value("units").toArray();
    // No port given: the error below shows Balcony with port 10001.
    units.append(QJsonObject{{"name", "Balcony"}, {"host", host(NoUnit)}});
    show.insert("units", units);
    QJsonArray scenes = show.value("scenes").toArray();
    QJsonObject room = scenes.first().toObject();
    QJsonObject parts = room.value("units").toObject();
    parts.insert("Balcony", QJsonObject{{"levels", QJsonArray{0, 0, 0, 0, 0, 0}}});
    room.insert("units", parts);
    scenes[0] = room;
    show.insert("scenes", scenes);
    writeAll(m_show, QJsonDocument(show).toJson());
    // Channel 1 off on both, so both need a command at the recall.
    QCOMPARE(runCtl({"level", "1", "off", "-H", unitHost(first), "-H", unitHost(second)}).exitCode, 0);

    // --timeout 500 keeps the wait for the missing unit short.
    const CtlRun run = runCtl({"scene", "recall", "Room", "--show", m_show, "--timeout", "500"});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.standardOutput.contains("2 ok, 1 failed"), run.standardOutput.constData());
    QVERIFY2(run.standardError.contains("Balcony (" + host(NoUnit).toUtf8() + ":10001)"), run.standardError.constData());
    // Channel 1 is back at 1 and at 6: the failure at Balcony did not stop the others.
    QCOMPARE(reported(first).positions, (QList<int>{1, 2, 3, 4, 5, 6}));
    QCOMPARE(reported(second).positions, (QList<int>{6, 5, 4, 3, 2, 1}));
}

// Undo puts every unit back as it was before the recall, mode included, and then removes its
// entry.
void TestCtlScenes::undoRestoresEveryUnit()
{
    QList<SimProcess *> units;
    QStringList hosts;
    for (int last : {117, 221, 222}) {
        units << startUnit(last, {"--levels", "20,20,20,20,20,20"});
        QVERIFY(units.last());
        hosts << "-H" << unitHost(units.last());
    }
    QCOMPARE(runCtl(QStringList{"scene", "store", "Twenty", "--show", m_show} + hosts).exitCode, 0);
    // Before the recall: 0 dB is 12, off is 52 and -3 dB is 15 on channels 1, 4 and 6, the rest
    // 20.
    QCOMPARE(runCtl(QStringList{"level", "1", "0", "4", "off", "6", "-3"} + hosts).exitCode, 0);
    // Only the third unit goes to Local, so the recall needs --force and undo must bring Local
    // back.
    QCOMPARE(runCtl(QStringList{"mode", "local"} + QStringList{"-H", unitHost(units[2])}).exitCode, 0);
    QList<Reported> before;
    for (SimProcess *unit : units)
        before << reported(unit);

    QCOMPARE(runCtl({"scene", "recall", "Twenty", "--show", m_show, "--force"}).exitCode, 0);
    for (SimProcess *unit : units)
        QCOMPARE(reported(unit).positions, (QList<int>{20, 20, 20, 20, 20, 20}));
    // The recall left exactly one undo entry.
    QCOMPARE(showJson(m_show).value("undo").toArray().size(), 1);

    const CtlRun run = runCtl({"scene", "undo", "--show", m_show});
    QCOMPARE(run.exitCode, 0);
    QVERIFY(run.standardOutput.contains("undo of the recall of \"Twenty\""));
    for (int i = 0; i < units.size(); ++i) {
        const Reported now = reported(units[i]);
        QCOMPARE(now.positions, before[i].positions);
        QCOMPARE(now.mode, before[i].mode);
    }
    // The entry is gone: nothing more to undo, and nothing is sent.
    QVERIFY(showJson(m_show).value("undo").toArray().isEmpty());
    const CtlRun nothing = runCtl({"scene", "undo", "--show", m_show});
    QCOMPARE(nothing.exitCode, 1);
    QVERIFY(nothing.standardError.contains("nothing to undo"));
}

// The cue list walked by go, back and jump, each step in a new klv640ctl process.
void TestCtlScenes::goWalksTheCueListAcrossRuns()
{
    SimProcess *unit = startUnit(218, {"--levels", "1,1,1,1,1,1"});
    QVERIFY(unit);
    const QStringList at{"-H", unitHost(unit)};
    // Three scenes that differ only on channel 1: "At 12" at position 0, "At 0" at 12 and "At -12"
    // at 24.
    for (const QString level : {"12", "0", "-12"}) {
        QCOMPARE(runCtl(QStringList{"level", "1", level} + at).exitCode, 0);
        QCOMPARE(runCtl(QStringList{"scene", "store", "At " + level, "--show", m_show} + at).exitCode, 0);
    }
    QCOMPARE(runCtl({"scene", "cues", "At 12", "At 0", "At -12", "--show", m_show}).exitCode, 0);

    // Each run its own process: the position lives in the show file.
    const QList<std::pair<QStringList, int>> steps{
        {{"go"}, 0}, {{"go"}, 12}, {{"back"}, 0}, {{"go"}, 12}, {{"go"}, 24}, {{"jump", "2"}, 12}, {{"jump", "At -12"}, 24}};
    // Trace over At 12, At 0, At -12: go to cue 1 (0), go to 2 (12), back to 1 (0), go to 2 (12),
    // go to 3 (24); jump 2 counts from 1 (12); jump by name to At -12 (24).
    for (const auto &[step, position] : steps) {
        const CtlRun run = runCtl(QStringList{"scene"} + step + QStringList{"--show", m_show});
        QVERIFY2(run.exitCode == 0, run.standardError.constData());
        QCOMPARE(reported(unit).positions.first(), position);
    }
    // Stored counting from 0: the third cue is 2.
    QCOMPARE(showJson(m_show).value("cuePosition").toInt(-1), 2);
    // Past the last cue: nothing sent, exit 1.
    const qsizetype before = unit->log().size();
    // Already at the last cue, so go has nowhere to go.
    const CtlRun past = runCtl({"scene", "go", "--show", m_show});
    QCOMPARE(past.exitCode, 1);
    QVERIFY2(past.standardError.contains("no cue after the last"), past.standardError.constData());
    QCOMPARE(commandsOf(unit->log().mid(before)), QString());

    // Recalling by name does not move the position.
    QCOMPARE(runCtl({"scene", "recall", "At 12", "--show", m_show}).exitCode, 0);
    // The position is still 2 after recalling At 12 by name, so back lands on cue 2, At 0,
    // position 12, and the next back on cue 1, position 0.
    QCOMPARE(runCtl({"scene", "back", "--show", m_show}).exitCode, 0);
    QCOMPARE(reported(unit).positions.first(), 12);
    QCOMPARE(runCtl({"scene", "back", "--show", m_show}).exitCode, 0);
    QCOMPARE(reported(unit).positions.first(), 0);
    // Now at cue 1, back fails with exit 1.
    const CtlRun first = runCtl({"scene", "back", "--show", m_show});
    QCOMPARE(first.exitCode, 1);
    QVERIFY(first.standardError.contains("no cue before the first"));
}

// The cue position moves before the recall is sent: a GO whose unit is not there today still
// leaves the next GO to go on from it.
void TestCtlScenes::cueGoneOnceAcceptedWhateverTheUnit()
{
    // One unreachable unit and a cue list of the same scene twice.
    writeAll(m_show, QStringLiteral(R"({"format": "klv640-show", "version": 1,
 "units": [{"name": "Balcony", "host": "%1", "port": 10001}],
 "scenes": [{"name": "Doors", "units": {"Balcony": {"levels": [0, 0, 0, 0, 0, 0]}}}],
 "cues": ["Doors", "Doors"]})")
                         .arg(host(NoUnit))
                         .toUtf8());
    // The go fails on its unit, so exit 1, yet it prints cue 1 of 2 first.
    const CtlRun run = runCtl({"scene", "go", "--show", m_show, "--timeout", "500"});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.standardOutput.startsWith("cue 1 of 2: \"Doors\"\n"), run.standardOutput.constData());
    // 0 is the first cue, saved although the unit was not reached; no undo entry is made.
    QCOMPARE(showJson(m_show).value("cuePosition").toInt(-1), 0);
    QCOMPARE(showJson(m_show).value("undo").toArray().size(), 0);
}

// A store into an existing show keeps the fields klv640ctl does not use, at show, unit, scene and
// scene-unit level, and replaces only the levels.
void TestCtlScenes::storeKeepsUnknownFields()
{
    SimProcess *unit = startUnit(219, {"--levels", "3,3,3,3,3,3"});
    QVERIFY(unit);
    const QByteArray original = QStringLiteral(R"({"format": "klv640-show", "version": 1, "venue": {"city": "Lyon"},
 "units": [{"name": "Stage left", "host": "%1", "port": 10001, "colour": "red"}],
 "scenes": [{"name": "Evening", "fade": 2.5, "notes": "house lights",
             "units": {"Stage left": {"levels": [0, 0, 0, 0, 0, 0], "mode": "remote", "lamp": true}}}],
 "cues": ["Evening"]})")
                                    .arg(unitHost(unit))
                                    .toUtf8();
    writeAll(m_show, original);
    const CtlRun run = runCtl({"scene", "store", "Evening", "--show", m_show, "-H", unitHost(unit)});
    QCOMPARE(run.exitCode, 0);
    const QJsonObject show = showJson(m_show);
    QCOMPARE(show.value("venue").toObject().value("city").toString(), QString("Lyon"));
    const QJsonObject stage = show.value("units").toArray().first().toObject();
    QCOMPARE(stage.value("colour").toString(), QString("red"));
    QCOMPARE(show.value("units").toArray().size(), 1); // matched by host and port: its show name
    const QJsonObject evening = show.value("scenes").toArray().first().toObject();
    QCOMPARE(evening.value("notes").toString(), QString("house lights"));
    QCOMPARE(evening.value("fade").toDouble(), 2.5);
    const QJsonObject part = evening.value("units").toObject().value("Stage left").toObject();
    QCOMPARE(part.value("lamp").toBool(), true);
    // The stored zeros gave way to the unit's levels, 3 on each channel.
    QCOMPARE(part.value("levels").toArray(), QJsonArray({3, 3, 3, 3, 3, 3}));
}

// Each row is a subcommand that reads the show: list only reads it, the others would write it.
void TestCtlScenes::corruptShowIsNamedAndLeftAlone_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("list") << QStringList{"scene", "list"};
    QTest::newRow("store") << QStringList{"scene", "store", "A", "-H", host(NoUnit)};
    QTest::newRow("recall") << QStringList{"scene", "recall", "A"};
    QTest::newRow("cues") << QStringList{"scene", "cues", "A"};
}

// A show that does not parse is refused with exit 2 and a message naming the file and line, and
// the file is neither rewritten nor touched.
void TestCtlScenes::corruptShowIsNamedAndLeftAlone()
{
    QFETCH(QStringList, arguments);
    // The doubled comma is on the second line of the text, so the message carries "path:2:".
    const QByteArray corrupt = "{\"format\": \"klv640-show\", \"version\": 1,\n  \"units\": [ {\"name\": \"A\",, } ]\n}\n";
    writeAll(m_show, corrupt);
    const QDateTime modified = QFileInfo(m_show).lastModified();
    const CtlRun run = runCtl(arguments + QStringList{"--show", m_show});
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.standardError.contains((m_show + ":2:").toUtf8()), run.standardError.constData());
    QCOMPARE(readAll(m_show), corrupt);
    // The unchanged modification time shows that no write happened, not even one of the same
    // bytes.
    QCOMPARE(QFileInfo(m_show).lastModified(), modified);
}

// The life of a show: store, cues, rename, list, refused changes, delete, and clearing the cues.
void TestCtlScenes::manageAShow()
{
    // No --levels: the unit keeps its own start levels.
    SimProcess *unit = startUnit(220);
    QVERIFY(unit);
    const QStringList at{"-H", unitHost(unit)};
    QCOMPARE(runCtl(QStringList{"scene", "store", "Doors", "--show", m_show} + at).exitCode, 0);
    QCOMPARE(runCtl(QStringList{"scene", "store", "Late", "--show", m_show} + at).exitCode, 0);
    QCOMPARE(runCtl({"scene", "cues", "Doors", "Late", "--show", m_show}).exitCode, 0);
    QCOMPARE(runCtl({"scene", "rename", "Doors", "Entrance", "--show", m_show}).exitCode, 0);
    CtlRun run = runCtl({"scene", "list", "--show", m_show});
    QCOMPARE(run.exitCode, 0);
    // Rename reaches the cue list as well, and a scene stored without a fade lists "fade 0 s".
    QVERIFY2(run.standardOutput.contains("scene \"Entrance\", fade 0 s"), run.standardOutput.constData());
    QVERIFY(run.standardOutput.contains("cues: 1 \"Entrance\", 2 \"Late\""));
    // A level line gives dB and, in brackets, the position: 0 dB is 12.
    QVERIFY(run.standardOutput.contains("Input1 0 dB [12]"));

    // Bytes to compare after the refused delete and recall.
    const QByteArray before = readAll(m_show);
    run = runCtl({"scene", "delete", "Nowhere", "--show", m_show});
    QCOMPARE(run.exitCode, 1);
    QVERIFY(run.standardError.contains("no scene named \"Nowhere\""));
    run = runCtl({"scene", "recall", "Nowhere", "--show", m_show});
    QCOMPARE(run.exitCode, 1);
    // Reading and refusing never rewrite the file.
    QCOMPARE(readAll(m_show), before);

    // Deleting a scene leaves the cue list as it was: Late stays in it, and jumping there fails.
    QCOMPARE(runCtl({"scene", "delete", "Late", "--show", m_show}).exitCode, 0);
    const QJsonObject show = showJson(m_show);
    QCOMPARE(show.value("scenes").toArray().size(), 1);
    QCOMPARE(show.value("cues").toArray(), QJsonArray({"Entrance", "Late"}));
    run = runCtl({"scene", "jump", "Late", "--show", m_show});
    QCOMPARE(run.exitCode, 1);
    QVERIFY(run.standardError.contains("the show does not have"));
    QCOMPARE(runCtl({"scene", "cues", "--clear", "--show", m_show}).exitCode, 0);
    // --clear may drop the key or leave an empty list.
    QVERIFY(!showJson(m_show).contains("cues") || showJson(m_show).value("cues").toArray().isEmpty());
}

QTEST_GUILESS_MAIN(TestCtlScenes)
#include "tst_ctlscenes.moc"
