// The show-file half of every scene action, as the window, klv640ctl and klv640d all take it:
// real show files in a temporary folder, and a klv640-sim process on loopback where a unit is
// worked.
#include "link/unitsession.h"
#include "scenes/recall/sceneactions.h"
#include "scenes/recall/undokeeper.h"
#include "scenes/recall/unitrecall.h"
#include "scenes/showreading.h"
#include "scenes/showsaving.h"
#include "tests/sim/simprocess.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// The simulated unit listens on this loopback address, and deskShow writes it in as Desk's host.
const QHostAddress SimAddress(QStringLiteral("127.0.0.230"));

// One unit, "Desk"; scenes A (every channel at 10) and B (at 20); the cues and undo given.
QByteArray deskShow(const QString &cues = QStringLiteral(R"(["A", "B"])"), const QString &extra = {})
{
    return QStringLiteral(R"({"format": "klv640-show", "version": 1,
  "units": [{"name": "Desk", "host": "%1", "port": 10001}],
  "scenes": [{"name": "A", "units": {"Desk": {"levels": [10, 10, 10, 10, 10, 10], "mode": "remote"}}},
             {"name": "B", "units": {"Desk": {"levels": [20, 20, 20, 20, 20, 20]}}}],
  "cues": %2%3
}
)")
        .arg(SimAddress.toString(), cues, extra)
        .toUtf8();
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    // An absent file reads as empty bytes, which matches the empty show of the "no show file" row.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // This succeeds only if the file opened and every byte was written.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// An unreadable show gives a default Show.
Show onDisk(const QString &path) { return readShow(path).show.value_or(Show{}); }

enum class Action { Recall, Go, Back, Jump, Undo };

// name is the scene for Recall and a cue number or scene name for Jump. Go, Back and Undo ignore
// it.
ResolvedAction resolve(const QString &path, Action action, const QString &name = {}, const SceneRequest &request = {})
{
    switch (action) {
    case Action::Recall: return SceneActions::recall(path, name, request);
    case Action::Go: return SceneActions::cue(path, CueMove::Go, {}, request);
    case Action::Back: return SceneActions::cue(path, CueMove::Back, {}, request);
    case Action::Jump: return SceneActions::cue(path, CueMove::Jump, name, request);
    case Action::Undo: return SceneActions::undo(path, request);
    }
    return {};
}

} // namespace

class TestSceneActions : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void refusedActionsLeaveTheFile_data();
    void refusedActionsLeaveTheFile();
    void cueWalk_data();
    void cueWalk();
    void cueListChangedMeanwhileSendsNothing();
    void positionAndUndoEntryOnDiskBeforeAnyCommand();
    void undoDropsOnlyTheUnitsBroughtBack();

private:
    QString showPath() const { return m_dir->filePath(QStringLiteral("venue.show")); }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestSceneActions::init()
{
    // init runs before each test, so every test starts in a fresh, empty folder.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// Lets Action serve as a data column and a QFETCH type.
Q_DECLARE_METATYPE(Action)

void TestSceneActions::refusedActionsLeaveTheFile_data()
{
    QTest::addColumn<QByteArray>("show"); // empty: no file
    QTest::addColumn<Action>("action");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("refusal"); // "PATH" stands for the show's path
    QTest::addColumn<bool>("unreadable");

    // cuePosition counts from 0, so 1 means cue 2, the last cue.
    const QByteArray afterB = deskShow(QStringLiteral(R"(["A", "B"], "cuePosition": 1)"));
    QTest::newRow("no show file") << QByteArray() << Action::Recall << "A" << "PATH: no such show file" << true;
    QTest::newRow("not a show") << QByteArray("[]") << Action::Go << "" << "PATH: expected a show object" << true;
    QTest::newRow("no such scene") << deskShow() << Action::Recall << "Nope" << "no scene named \"Nope\"" << false;
    QTest::newRow("GO without cues") << deskShow(QStringLiteral("[]")) << Action::Go << "" << "the show has no cue list"
                                     << false;
    QTest::newRow("GO past the last") << afterB << Action::Go << ""
                                      << "GO: no cue after the last (cue 2 of 2, \"B\")" << false;
    QTest::newRow("back before any GO") << deskShow() << Action::Back << "" << "back: no cue has been gone yet" << false;
    QTest::newRow("jump past the list") << deskShow() << Action::Jump << "3" << "no cue 3: the cue list has 2" << false;
    QTest::newRow("jump to no cue") << deskShow() << Action::Jump << "C" << "no cue recalls a scene named \"C\"" << false;
    QTest::newRow("a cue of no stored scene") << deskShow(QStringLiteral(R"(["Late"])")) << Action::Go << ""
                                              << "cue 1 recalls scene \"Late\", which the show does not have" << false;
    QTest::newRow("nothing to undo") << deskShow() << Action::Undo << "" << "nothing to undo" << false;
    QTest::newRow("jump to cue 0") << deskShow() << Action::Jump << "0" << "no cue 0: the cue list has 2" << false;
}

// A refusal comes before anything is taken on: the file stays byte for byte.
void TestSceneActions::refusedActionsLeaveTheFile()
{
    QFETCH(QByteArray, show);
    QFETCH(Action, action);
    QFETCH(QString, name);
    QFETCH(QString, refusal);
    QFETCH(bool, unreadable);

    // With no show bytes no file is written, and the action meets a missing file.
    if (!show.isEmpty())
        QVERIFY(writeFile(showPath(), show));
    const ResolvedAction resolved = resolve(showPath(), action, name);
    QVERIFY(!resolved.action);
    // The refusal may carry more text, so only its start is compared.
    QVERIFY2(resolved.refusal.startsWith(QString(refusal).replace(QStringLiteral("PATH"), showPath())),
             qPrintable(resolved.refusal));
    QCOMPARE(resolved.unreadable, unreadable);
    // The file is byte for byte as written, or still absent.
    QCOMPARE(fileBytes(showPath()), show);
}

void TestSceneActions::cueWalk_data()
{
    QTest::addColumn<QString>("position"); // the cuePosition field, empty: none
    QTest::addColumn<Action>("action");
    QTest::addColumn<QString>("jumpTo");
    QTest::addColumn<int>("cue");
    QTest::addColumn<QString>("scene");
    QTest::addColumn<QString>("what");

    // position counts from 0 and cue from 1. For example, "GO on" from position 0 lands on cue 2.
    QTest::newRow("the first GO") << "" << Action::Go << "" << 1 << "A" << "cue 1 of 2, \"A\"";
    QTest::newRow("GO on") << "0" << Action::Go << "" << 2 << "B" << "cue 2 of 2, \"B\"";
    QTest::newRow("back") << "1" << Action::Back << "" << 1 << "A" << "cue 1 of 2, \"A\"";
    QTest::newRow("jump by number") << "" << Action::Jump << "2" << 2 << "B" << "cue 2 of 2, \"B\"";
    QTest::newRow("jump by scene") << "1" << Action::Jump << "A" << 1 << "A" << "cue 1 of 2, \"A\"";
}

// Where each move leads, and that the position moves (and is saved) only once it is accepted.
void TestSceneActions::cueWalk()
{
    QFETCH(QString, position);
    QFETCH(Action, action);
    QFETCH(QString, jumpTo);
    QFETCH(int, cue);
    QFETCH(QString, scene);
    QFETCH(QString, what);

    const QString cues = position.isEmpty() ? QStringLiteral(R"(["A", "B"])")
                                            : QStringLiteral(R"(["A", "B"], "cuePosition": %1)").arg(position);
    QVERIFY(writeFile(showPath(), deskShow(cues)));
    ResolvedAction resolved = resolve(showPath(), action, jumpTo);
    QVERIFY2(resolved.action, qPrintable(resolved.refusal));
    SceneAction &taken = *resolved.action;
    QCOMPARE(taken.cueNumber(), cue);
    QCOMPARE(taken.scene(), scene);
    QCOMPARE(taken.what(), what);
    QCOMPARE(taken.units().size(), 1);
    QCOMPARE(taken.units().first().name, QStringLiteral("Desk"));
    QCOMPARE(taken.units().first().target.levels[0], std::optional<int>(scene == u"A" ? 10 : 20));
    // Resolving alone writes nothing to the file.
    QCOMPARE(fileBytes(showPath()), deskShow(cues));

    QCOMPARE(taken.accept(), Refusal());
    // Accepting saves the new position, which is the cue number less one.
    QCOMPARE(onDisk(showPath()).cuePosition, std::optional<int>(cue - 1));
}

// Another program set the cue list between the GO and its taking on: nothing moves, nothing is
// saved, and the recall is not to be sent.
void TestSceneActions::cueListChangedMeanwhileSendsNothing()
{
    QVERIFY(writeFile(showPath(), deskShow()));
    ResolvedAction resolved = resolve(showPath(), Action::Go);
    QVERIFY(resolved.action);
    // Another program reverses the cue list after the GO was resolved against the old one.
    QVERIFY(saveShow(showPath(), [](Show &show) { return setCues(show, {QStringLiteral("B"), QStringLiteral("A")}); }).saved);
    const QByteArray changed = fileBytes(showPath());

    QCOMPARE(resolved.action->accept(), Refusal(QStringLiteral("the cue list changed meanwhile")));
    QCOMPARE(fileBytes(showPath()), changed);
    // The GO's position was never saved, so the file still has none.
    QCOMPARE(onDisk(showPath()).cuePosition, std::nullopt);
}

// The policy as a unit sees it: by the time the first level command goes out, the show file
// already holds the cue's position and the unit's state for undo.
void TestSceneActions::positionAndUndoEntryOnDiskBeforeAnyCommand()
{
    SimProcess unit(SimAddress);
    // The simulated unit starts with every channel at 52, which the undo entry checked below has
    // to record.
    QVERIFY(unit.start({"--pause", "0", "--levels", "52,52,52,52,52,52"}));
    QVERIFY(writeFile(showPath(), deskShow()));
    UnitSession session(SessionOptions::unattended(5000ms));
    session.load();
    QSignalSpy dumped(&session, &UnitSession::stateDumpApplied);
    session.connectTo(SimAddress.toString(), 10001);
    // The test waits until the unit's state dump has been applied, so the session holds the unit's
    // levels before the recall starts.
    QVERIFY(dumped.wait(5000));

    ResolvedAction resolved = resolve(showPath(), Action::Go);
    QVERIFY(resolved.action);
    // The action is moved out so it stays alive while the recall runs.
    SceneAction action = std::move(*resolved.action);
    QCOMPARE(action.accept(), Refusal());
    // A recall comes with an undo keeper, while an undo gets none.
    const std::unique_ptr<UndoKeeper> keeper = action.undoKeeper();
    QVERIFY(keeper);
    UnitRecall recall(session, action.units().first().target);
    recall.setKeeper(keeper->keeperFor(action.units().first()));

    std::optional<Show> atFirstCommand;
    // The first command sent that starts with 'm' takes a snapshot of the show on disk.
    connect(&session, &UnitSession::commandSent, this, [&](const QByteArray &bytes) {
        if (!atFirstCommand && bytes.startsWith('m'))
            atFirstCommand = onDisk(showPath());
    });
    QSignalSpy finished(&recall, &UnitRecall::finished);
    recall.start();
    QVERIFY(finished.wait(10000));
    QCOMPARE(recall.result().outcome, RecallResult::Outcome::Recalled);
    QVERIFY(atFirstCommand);
    // Position 0 is cue 1, "A".
    QCOMPARE(atFirstCommand->cuePosition, std::optional<int>(0));
    QCOMPARE(atFirstCommand->undo.size(), 1);
    // The levels kept for undo are Desk's before the recall, 52 each as the simulated unit
    // started.
    const UnitLevels before = atFirstCommand->undo.first().units.value(QStringLiteral("Desk"));
    QCOMPARE(before.levels[5], std::optional<int>(52));
    QCOMPARE(before.mode, std::optional<protocol::Mode>(protocol::Mode::Remote));
    QCOMPARE(atFirstCommand->undo.first().scene, QStringLiteral("A"));
    QCOMPARE(action.finished({QStringLiteral("Desk")}), Refusal()); // a recall's: nothing to drop
    QCOMPARE(onDisk(showPath()).undo.size(), 1);
}

// An undo brings its units back to the state kept; a unit brought back leaves the entry, one
// that was not stays in it, to be undone again.
void TestSceneActions::undoDropsOnlyTheUnitsBroughtBack()
{
    // Begins with a comma, so it can follow the cues as deskShow's extra text.
    const QString undo = QStringLiteral(R"(, "undo": [{"scene": "A", "recall": "r1", "units": {
        "Desk": {"levels": [1, 2, 3, 4, 5, 6], "mode": "local"},
        "Side": {"levels": [7, 7, 7, 7, 7, 7]}}}])");
    QByteArray show = deskShow(QStringLiteral(R"(["A"])"), undo);
    // Adds a second unit, Side, on another loopback address. It is never contacted, since only the
    // show file is worked here.
    show.replace(R"("port": 10001}])", R"("port": 10001}, {"name": "Side", "host": "127.0.0.237", "port": 10001}])");
    QVERIFY(writeFile(showPath(), show));

    // The request asks for a 500 ms fade with force set, as the checks on Desk's target show.
    ResolvedAction resolved = resolve(showPath(), Action::Undo, {}, SceneRequest{{}, 500ms, true});
    QVERIFY2(resolved.action, qPrintable(resolved.refusal));
    const SceneAction &action = *resolved.action;
    QCOMPARE(action.what(), QStringLiteral("undo"));
    QCOMPARE(action.scene(), QStringLiteral("A"));
    QVERIFY(!action.undoKeeper());
    QCOMPARE(action.units().size(), 2);
    const RecallTarget &desk = action.units().first().target;
    // Desk's target is the state kept in the undo entry, not scene A's levels.
    QCOMPARE(desk.levels, (Levels{1, 2, 3, 4, 5, 6}));
    QCOMPARE(desk.mode, std::optional<protocol::Mode>(protocol::Mode::Local));
    QCOMPARE(desk.fade, 500ms);
    QVERIFY(desk.force);

    // Desk is brought back, so it leaves the entry while Side stays to be undone again.
    QCOMPARE(action.finished({QStringLiteral("Desk")}), Refusal());
    Show after = onDisk(showPath());
    QCOMPARE(after.undo.size(), 1);
    QCOMPARE(after.undo.first().units.keys(), QStringList{QStringLiteral("Side")});
    QCOMPARE(action.finished({QStringLiteral("Side")}), Refusal());
    // Once its last unit is brought back, the entry goes.
    QCOMPARE(onDisk(showPath()).undo.size(), 0);
}

QTEST_GUILESS_MAIN(TestSceneActions)
#include "tst_sceneactions.moc"
