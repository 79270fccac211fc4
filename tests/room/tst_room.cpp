// Units kept live without a person at it, against klv640-sim processes: up and down as the
// unit comes and goes, a change made at the unit fed back, a flood of levels ending at the last
// one with no more commands than the unit acknowledges, and a room's scene recall, cue and undo.
#include "room/room.h"
#include "room/unitlink.h"
#include "scenes/showreading.h"
#include "tests/sim/simprocess.h"
#include "tests/support/fakeunit.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <memory>
#include <utility>

using namespace std::chrono_literals;

namespace {

// Quick enough for a test: a lost unit is back within a second.
LinkKeeping quickKeeping()
{
    LinkKeeping keeping;
    keeping.timeout = 1000ms;
    keeping.poll = 300ms;
    keeping.firstRetry = 100ms;
    keeping.longestRetry = 400ms;
    return keeping;
}

ShowUnit unitAt(const QString &name, const QHostAddress &address)
{
    ShowUnit unit;
    unit.name = name;
    unit.host = address.toString();
    return unit;
}

int countOf(const QByteArray &log, const QString &pattern)
{
    int count = 0;
    for (auto it = QRegularExpression(pattern).globalMatch(QString::fromLatin1(log)); it.hasNext(); it.next())
        ++count;
    return count;
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

class TestRoom : public QObject
{
    Q_OBJECT

private slots:
    void upDownAndBackWithTheWholeState();
    void frontPanelChangeIsFedBack();
    void floodEndsAtTheLastValue();
    void valueTheUnitHoldsSendsNothing();
    void modeAskedWhileBusyGoesOnceFree();
    void pollAnswerUndoesNoLevelAskedMeanwhile();
    void sceneCueAndUndoOnARoom();
    void noPollCrossesARecall();
};

void TestRoom::upDownAndBackWithTheWholeState()
{
    SimProcess sim(QHostAddress(QStringLiteral("127.0.0.226")));
    QVERIFY(sim.start({"--pause", "0", "--levels", "1,2,3,4,5,6"}));
    UnitLink link(unitAt("Desk", sim.address()), quickKeeping());
    QSignalSpy links(&link, &UnitLink::linkChanged);
    QSignalSpy known(&link, &UnitLink::stateKnown);
    QSignalSpy levels(&link, &UnitLink::levelChanged);
    link.start();
    QVERIFY(known.wait(5000));
    QVERIFY(link.isUp());
    QCOMPARE(links.takeFirst().at(0).toBool(), true);
    QCOMPARE(levels.count(), 6);
    QCOMPARE(link.shown().levels(), (ShownState::Levels{1, 2, 3, 4, 5, 6}));

    // The unit goes: down within a poll, once.
    QCOMPARE(sim.stop(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!link.isUp(), 3000);
    QCOMPARE(links.count(), 1);
    QCOMPARE(links.takeFirst().at(0).toBool(), false);

    // It comes back: up again, its whole state known anew, one reconnect counted.
    QVERIFY(sim.start({"--pause", "0", "--levels", "7,7,7,7,7,7"}));
    QTRY_VERIFY_WITH_TIMEOUT(link.isUp(), 5000);
    QCOMPARE(links.count(), 1);
    QCOMPARE(known.count(), 2);
    QCOMPARE(link.reconnects(), std::uint64_t(1));
    QCOMPARE(link.shown().levels(), (ShownState::Levels{7, 7, 7, 7, 7, 7}));
    link.stop();
}

void TestRoom::frontPanelChangeIsFedBack()
{
    SimProcess sim(QHostAddress(QStringLiteral("127.0.0.227")));
    QVERIFY(sim.start({"--pause", "0"}));
    UnitLink link(unitAt("Desk", sim.address()), quickKeeping());
    QSignalSpy known(&link, &UnitLink::stateKnown);
    link.start();
    QVERIFY(known.wait(5000));
    QCOMPARE(link.mode(), std::optional(protocol::Mode::Remote));
    QSignalSpy modes(&link, &UnitLink::modeChanged);
    sim.pressFrontPanel();
    QVERIFY(modes.wait(3000));
    QCOMPARE(modes.takeFirst().at(0).value<protocol::Mode>(), protocol::Mode::Local);
    QCOMPARE(link.setLevel(0, 30), QStringLiteral("Desk shows Local: level not sent"));
    link.stop();
}

// A thousand values for one channel as fast as they come, to a unit that acknowledges in 2 ms:
// it ends at the last, and only as many commands went out as it could acknowledge.
void TestRoom::floodEndsAtTheLastValue()
{
    SimProcess sim(QHostAddress(QStringLiteral("127.0.0.228")));
    QVERIFY(sim.start({"--pause", "0", "--ack-delay", "2", "--levels", "0,0,0,0,0,0"}));
    UnitLink link(unitAt("Desk", sim.address()), quickKeeping());
    QSignalSpy known(&link, &UnitLink::stateKnown);
    link.start();
    QVERIFY(known.wait(5000));
    QSignalSpy acknowledged(&link.session(), &UnitSession::acknowledged);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 1000; ++i) {
        QCOMPARE(link.setLevel(2, 1 + i % 50), QString());
        // The values arrive over time, as from a client: every tenth waits for the unit's
        // next acknowledgement (a command is always out by then).
        if (i % 10 == 0)
            QVERIFY(acknowledged.wait(5000));
    }
    QCOMPARE(link.setLevel(2, 51), QString());
    QTRY_VERIFY_WITH_TIMEOUT(link.session().isFree(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(sim.log().contains("\"m3=51\\r\\n\""), 5000);
    const QByteArray log = sim.log();
    QVERIFY(log.lastIndexOf("\"m3=51\\r\\n\"") > log.lastIndexOf("\"m3=5\\r\\n\""));
    const int commands = countOf(log, QStringLiteral("received \"m3="));
    QVERIFY2(commands <= acknowledged.count(), qPrintable(QString("%1 commands, %2 acknowledgements").arg(commands).arg(acknowledged.count())));
    QVERIFY(commands < 1000);
    QCOMPARE(link.commandsSent(), std::uint64_t(commands));
    QCOMPARE(link.commandTimes().count(), std::uint64_t(acknowledged.count()));
    // No value twice in a row.
    static const QRegularExpression sent(QStringLiteral("received \"m3=([0-9]+)"));
    QString previous;
    for (auto it = sent.globalMatch(QString::fromLatin1(log)); it.hasNext();) {
        const QString value = it.next().captured(1);
        QVERIFY(value != previous);
        previous = value;
    }
    link.stop();
}

void TestRoom::valueTheUnitHoldsSendsNothing()
{
    SimProcess sim(QHostAddress(QStringLiteral("127.0.0.229")));
    QVERIFY(sim.start({"--pause", "0", "--levels", "9,9,9,9,9,9"}));
    UnitLink link(unitAt("Desk", sim.address()), quickKeeping());
    QSignalSpy known(&link, &UnitLink::stateKnown);
    link.start();
    QVERIFY(known.wait(5000));
    QCOMPARE(link.setLevel(4, 9), QString());
    QCOMPARE(link.setMode(protocol::Mode::Remote), QString());
    // A change behind them goes out on the same connection, after anything they sent.
    QCOMPARE(link.setLevel(5, 10), QString());
    QVERIFY(sim.waitForLog("received \"m6=10\\r\\n\""));
    QCOMPARE(commandsReceived(sim.log()), QStringList{"m6=10"});
    QVERIFY(!sim.log().contains("received \"m5"));
    QVERIFY(!sim.log().contains("received \"s=1"));
    link.stop();
    UnitLink away(unitAt("Away", QHostAddress(QStringLiteral("127.0.0.119"))), quickKeeping());
    QCOMPARE(away.setLevel(0, 1), QStringLiteral("Away is not connected"));
}

void TestRoom::modeAskedWhileBusyGoesOnceFree()
{
    SimProcess sim(QHostAddress(QStringLiteral("127.0.0.238")));
    QVERIFY(sim.start({"--pause", "0", "--ack-delay", "100", "--levels", "0,0,0,0,0,0"}));
    UnitLink link(unitAt("Desk", sim.address()), quickKeeping());
    QSignalSpy known(&link, &UnitLink::stateKnown);
    link.start();
    QVERIFY(known.wait(5000));
    QCOMPARE(link.setLevel(0, 20), QString());
    QVERIFY(!link.session().isFree());
    QCOMPARE(link.setMode(protocol::Mode::Local), QString());
    QTRY_VERIFY_WITH_TIMEOUT(sim.log().contains("received \"s=0\\r\\n\""), 3000);
    QVERIFY(sim.log().indexOf("received \"m1=20") < sim.log().indexOf("received \"s=0"));
    link.stop();
}

// A poll's state dump tells the unit as it was when asked. Levels asked for before its answer
// is read (a client's burst meeting the poll) must still reach the unit: the answer must not
// put the old levels back in their place.
void TestRoom::pollAnswerUndoesNoLevelAskedMeanwhile()
{
    // A unit that answers in order, tells its levels as they are when asked, and can be made
    // to keep the answer to the next dump (and everything after it) until released.
    FakeUnit unit(QHostAddress(QStringLiteral("127.0.1.120")));
    QVERIFY(unit.listen());
    std::array<int, 6> levels{10, 10, 10, 10, 10, 10};
    QByteArray lines;
    bool holdNextDump = false;
    bool holding = false;
    QByteArray held;
    int dumpsHeld = 0;
    const auto answer = [&](const QByteArray &reply) {
        if (holding)
            held += reply;
        else
            unit.send(reply);
    };
    unit.onReceived = [&](const QByteArray &piece) {
        lines += piece;
        for (qsizetype end; (end = lines.indexOf("\r\n")) >= 0; lines.remove(0, end + 2)) {
            const QByteArray line = lines.left(end);
            if (line == "dump") {
                QByteArray dump("d000");
                for (int level : levels)
                    dump += char('0' + level);
                holding = holding || std::exchange(holdNextDump, false);
                dumpsHeld += holding ? 1 : 0;
                answer(dump + '1');
            } else if (line.size() >= 4 && line[0] == 'm') {
                levels[static_cast<std::size_t>(line[1] - '1')] = line.mid(3).toInt();
                answer("X");
            }
        }
    };
    UnitLink link(unitAt("Desk", unit.address()), quickKeeping());
    QSignalSpy known(&link, &UnitLink::stateKnown);
    link.start();
    QVERIFY(known.wait(5000));

    holdNextDump = true;
    QTRY_COMPARE_WITH_TIMEOUT(dumpsHeld, 1, 3000);
    QCOMPARE(link.setLevel(0, 20), QString());
    QCOMPARE(link.setLevel(1, 21), QString());
    holding = false;
    unit.send(std::exchange(held, {}));

    QTRY_COMPARE_WITH_TIMEOUT(levels, (std::array<int, 6>{20, 21, 10, 10, 10, 10}), 3000);
    QTRY_VERIFY_WITH_TIMEOUT(link.session().isFree(), 3000);
    QCOMPARE(link.shown().levels(), (ShownState::Levels{20, 21, 10, 10, 10, 10}));
    link.stop();
}

void TestRoom::sceneCueAndUndoOnARoom()
{
    SimProcess left(QHostAddress(QStringLiteral("127.0.0.239")));
    SimProcess right(QHostAddress(QStringLiteral("127.0.0.240")));
    QVERIFY(left.start({"--pause", "0", "--levels", "0,0,0,0,0,0"}));
    QVERIFY(right.start({"--pause", "0", "--levels", "0,0,0,0,0,0"}));
    QTemporaryDir dir;
    const QString showPath = dir.filePath("show.json");
    writeAll(showPath, QStringLiteral(R"({"format": "klv640-show", "version": 1,
 "units": [{"name": "Left", "host": "%1"}, {"name": "Right", "host": "%2", "safe": [6]}],
 "scenes": [{"name": "Half", "units": {"Left": {"levels": [26, 26, 26, 26, 26, 26]},
                                       "Right": {"levels": [26, 26, 26, 26, 26, 26], "mode": "local"}}},
            {"name": "Off", "units": {"Left": {"levels": [52, 52, 52, 52, 52, 52]}}}],
 "cues": ["Half", "Off"]})")
                           .arg(left.address().toString(), right.address().toString())
                           .toUtf8());
    const std::optional<Show> show = readShow(showPath).show;
    QVERIFY(show);
    Room room(show->units, quickKeeping(), showPath);
    room.start();
    QTRY_VERIFY_WITH_TIMEOUT(room.links()[0]->isUp() && room.links()[1]->isUp(), 5000);

    std::optional<Room::Outcome> outcome;
    const auto done = [&](const Room::Outcome &ended) { outcome = ended; };
    room.cue(CueMove::Go, done);
    QTRY_VERIFY_WITH_TIMEOUT(outcome, 10000);
    QVERIFY2(outcome->ok, qPrintable(outcome->text));
    QCOMPARE(room.links()[0]->shown().levels(), (ShownState::Levels{26, 26, 26, 26, 26, 26}));
    // A recall-safe channel keeps its level; the mode goes last.
    QCOMPARE(room.links()[1]->shown().levels(), (ShownState::Levels{26, 26, 26, 26, 26, 0}));
    QCOMPARE(room.links()[1]->mode(), std::optional(protocol::Mode::Local));
    QCOMPARE(readShow(showPath).show->cuePosition, std::optional(0));

    outcome.reset();
    room.recallScene("Nowhere", std::nullopt, done);
    QVERIFY(outcome && !outcome->ok);
    QCOMPARE(outcome->text, QStringLiteral("no scene named \"Nowhere\""));

    outcome.reset();
    room.cue(CueMove::Go, done);
    QTRY_VERIFY_WITH_TIMEOUT(outcome, 10000);
    QVERIFY2(outcome->ok, qPrintable(outcome->text));
    QCOMPARE(room.links()[0]->shown().levels(), (ShownState::Levels{52, 52, 52, 52, 52, 52}));

    outcome.reset();
    room.undo(done);
    QTRY_VERIFY_WITH_TIMEOUT(outcome, 10000);
    QVERIFY2(outcome->ok, qPrintable(outcome->text));
    QCOMPARE(room.links()[0]->shown().levels(), (ShownState::Levels{26, 26, 26, 26, 26, 26}));
    QCOMPARE(readShow(showPath).show->undo.size(), 1);

    outcome.reset();
    room.cue(CueMove::Go, done);
    QVERIFY(outcome && !outcome->ok);
    QVERIFY(outcome->text.contains("no cue after the last"));
    room.stop();
}

// Polls every 100 ms beside a fade of a second with a step every 200 ms: none goes out between
// the recall's commands.
void TestRoom::noPollCrossesARecall()
{
    SimProcess sim(QHostAddress(QStringLiteral("127.0.0.161")));
    QVERIFY(sim.start({"--pause", "0", "--levels", "0,0,0,0,0,0"}));
    QTemporaryDir dir;
    const QString showPath = dir.filePath("show.json");
    writeAll(showPath, QStringLiteral(R"({"format": "klv640-show", "version": 1, "units": [{"name": "Desk", "host": "%1"}],
 "scenes": [{"name": "Down", "fade": 1.0, "units": {"Desk": {"levels": [6, null, null, null, null, null]}}}]})")
                           .arg(sim.address().toString())
                           .toUtf8());
    LinkKeeping keeping = quickKeeping();
    keeping.poll = 100ms;
    Room room(readShow(showPath).show->units, keeping, showPath);
    room.start();
    QTRY_VERIFY_WITH_TIMEOUT(room.links()[0]->isUp(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(sim.log().count("received \"dump") >= 3, 5000); // polls run
    std::optional<Room::Outcome> outcome;
    room.recallScene("Down", std::nullopt, [&](const Room::Outcome &ended) { outcome = ended; });
    QTRY_VERIFY_WITH_TIMEOUT(outcome, 10000);
    QVERIFY2(outcome->ok, qPrintable(outcome->text));
    const QByteArray log = sim.log();
    const QByteArray during = log.mid(log.indexOf("received \"m"), log.lastIndexOf("received \"m") - log.indexOf("received \"m"));
    QCOMPARE(during.count("received \"m"), 5); // the last is not in `during`
    QCOMPARE(during.count("received \"dump"), 0);
    // And once the recall is over, the polls go on.
    const qsizetype after = sim.log().count("received \"dump");
    QTRY_VERIFY_WITH_TIMEOUT(sim.log().count("received \"dump") > after + 1, 3000);
    room.stop();
}

QTEST_GUILESS_MAIN(TestRoom)
#include "tst_room.moc"
