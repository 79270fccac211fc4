// One unit's recall through the window's kind of session, against a klv640-sim process (or a
// scripted unit where it must misreport): what reaches the unit, what the operator's moves do
// to a fade, and what the recall reports.
#include "link/unitsession.h"
#include "scenes/recall/unitrecall.h"
#include "tests/sim/simprocess.h"
#include "tests/support/fakeunit.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace std::chrono_literals;

namespace {

SessionOptions windowLike()
{
    SessionOptions options;
    options.timing = {1000ms, 60s};
    options.connectWait = ConnectWait::UntilConnected;
    return options;
}

// A state dump as the unit sends it: "d000", a character per position, the mode.
QByteArray dumpOf(const QList<int> &positions, bool remote = true)
{
    QByteArray dump = "d000";
    for (int position : positions)
        dump += char('0' + position);
    return dump + (remote ? '1' : '0');
}

RecallTarget allTo(int position, std::chrono::milliseconds fade = 0ms)
{
    RecallTarget target;
    target.levels.fill(position);
    target.fade = fade;
    return target;
}

// The level commands a unit's log shows, "m1=10" and so on.
QStringList levelCommands(const QByteArray &log)
{
    static const QRegularExpression command(QStringLiteral("received \"(m[1-6]=[0-9]+)\\\\r\\\\n\""));
    QStringList found;
    for (const QRegularExpressionMatch &match : command.globalMatch(QString::fromLatin1(log)))
        found << match.captured(1);
    return found;
}

} // namespace

class TestUnitRecall : public QObject
{
    Q_OBJECT

private slots:
    void operatorMoveEndsOnlyThatChannelsFade();
    void nothingSentWhenTheStateCannotBeKept();
    void unitThatReportsOtherwiseFails();
    void slowUnitWaitedForAsItsSessionWaits();

private:
    // Connects the session and waits for the state the connect asks for.
    static bool connect(UnitSession &session, const QHostAddress &address);
};

bool TestUnitRecall::connect(UnitSession &session, const QHostAddress &address)
{
    QSignalSpy applied(&session, &UnitSession::stateDumpApplied);
    session.connectTo(address.toString(), FakeUnit::Port);
    return applied.wait(5000);
}

void TestUnitRecall::operatorMoveEndsOnlyThatChannelsFade()
{
    SimProcess unit(QHostAddress(QStringLiteral("127.0.0.223")));
    QVERIFY(unit.start({"--pause", "0", "--ack-delay", "2", "--levels", "0,0,0,0,0,0"}));
    UnitSession session(windowLike());
    session.load();
    QVERIFY(connect(session, unit.address()));

    UnitRecall recall(session, allTo(52, 2000ms));
    QSignalSpy finished(&recall, &UnitRecall::finished);
    QSignalSpy sent(&session, &UnitSession::commandSent);
    recall.start();
    // Well into the fade, the operator takes channel 3 to position 10.
    QTRY_VERIFY_WITH_TIMEOUT(sent.count() >= 40, 5000);
    QVERIFY(!recall.isFinished());
    session.moveLevel(2, 10);
    QVERIFY(finished.wait(10000));

    const RecallResult &result = recall.result();
    QCOMPARE(result.outcome, RecallResult::Outcome::Recalled);
    QCOMPARE(result.movedByOperator, QList<int>{3});
    QVERIFY(result.after);
    const std::array<std::optional<int>, 6> expected{52, 52, 10, 52, 52, 52};
    QCOMPARE(result.after->positions, expected);
    // After the operator's command the recall sent channel 3 nothing more.
    const QStringList commands = levelCommands(unit.log());
    const qsizetype moved = commands.lastIndexOf(QStringLiteral("m3=10"));
    QVERIFY(moved > 0);
    for (qsizetype i = moved + 1; i < commands.size(); ++i)
        QVERIFY2(!commands[i].startsWith(QStringLiteral("m3=")), qPrintable(commands.join(u' ')));
    QVERIFY(commands.lastIndexOf(QStringLiteral("m1=52")) > moved);
}

void TestUnitRecall::nothingSentWhenTheStateCannotBeKept()
{
    SimProcess unit(QHostAddress(QStringLiteral("127.0.0.224")));
    QVERIFY(unit.start({"--pause", "0", "--levels", "0,0,0,0,0,0"}));
    UnitSession session(windowLike());
    session.load();
    QVERIFY(connect(session, unit.address()));

    UnitRecall recall(session, allTo(30));
    recall.setKeeper([](const protocol::StateDump &before, std::function<void(const QString &)> done) {
        QCOMPARE(before.positions[0], std::optional<int>(0));
        done(QStringLiteral("the disk is full"));
    });
    QSignalSpy finished(&recall, &UnitRecall::finished);
    recall.start();
    QVERIFY(finished.wait(5000));
    QCOMPARE(recall.result().outcome, RecallResult::Outcome::Failed);
    QCOMPARE(recall.result().text, QStringLiteral("not recalled: the disk is full"));
    QVERIFY(unit.waitForLog("received \"dump\\r\\n\"", 1000));
    QCOMPARE(levelCommands(unit.log()), QStringList());
}

// A unit that acknowledges every level but keeps its own: the read-back says what it reports.
void TestUnitRecall::unitThatReportsOtherwiseFails()
{
    FakeUnit unit(QHostAddress(QStringLiteral("127.0.0.225")));
    QVERIFY(unit.listen());
    unit.onReceived = [&unit](const QByteArray &piece) {
        if (piece.contains("dump"))
            unit.send(dumpOf({0, 0, 0, 0, 0, 0}));
        else if (piece.startsWith('m'))
            unit.send("X");
    };
    UnitSession session(windowLike());
    session.load();
    QVERIFY(connect(session, unit.address()));

    RecallTarget target;
    target.levels = {std::nullopt, 18, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    UnitRecall recall(session, target);
    QSignalSpy finished(&recall, &UnitRecall::finished);
    recall.start();
    QVERIFY(finished.wait(5000));
    QCOMPARE(recall.result().outcome, RecallResult::Outcome::Failed);
    QCOMPARE(recall.result().text, QStringLiteral("the unit reports Input2 at 12 dB [0], not -6 dB [18]"));
    QCOMPARE(recall.result().levelsSent, 1);
}

// A unit that takes longer than a couple of seconds over the recall's state dump, as one may on
// a loaded machine: the recall waits as long as its session does (here a watchdog of a minute
// and no limit on a dump), rather than failing by a clock of its own.
void TestUnitRecall::slowUnitWaitedForAsItsSessionWaits()
{
    FakeUnit unit(QHostAddress(QStringLiteral("127.0.0.236")));
    QVERIFY(unit.listen());
    QList<int> positions{0, 0, 0, 0, 0, 0};
    int dumps = 0;
    unit.onReceived = [&](const QByteArray &piece) {
        if (piece.contains("dump")) {
            // The connect's dump at once; the recall's first one after 2.5 s.
            const QByteArray dump = dumpOf(positions);
            if (++dumps == 2)
                QTimer::singleShot(2500ms, &unit, [&unit, dump] { unit.send(dump); });
            else
                unit.send(dump);
        } else if (piece.startsWith("m2=")) {
            positions[1] = piece.mid(3).trimmed().toInt();
            unit.send("X");
        }
    };
    UnitSession session(windowLike());
    session.load();
    QVERIFY(connect(session, unit.address()));

    RecallTarget target;
    target.levels = {std::nullopt, 18, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    UnitRecall recall(session, target);
    QSignalSpy finished(&recall, &UnitRecall::finished);
    recall.start();
    QVERIFY(finished.wait(10000));
    QCOMPARE(recall.result().text, QStringLiteral("recalled: 1 level command"));
    QCOMPARE(dumps, 3);
}

QTEST_GUILESS_MAIN(TestUnitRecall)
#include "tst_unitrecall.moc"
