// The Scenes window, worked as an operator works it: the real window against klv640-sim
// processes on loopback (a fake unit where the point is that nothing is sent), with real show
// files in a temporary folder.
#include "app/controllerwindow.h"
#include "app/designfonts.h"
#include "app/fader.h"
#include "app/scenesdialog.h"
#include "scenes/showreading.h"
#include "tests/sim/simprocess.h"
#include "tests/support/fakeunit.h"
#include "tests/support/windowrig.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <chrono>

using namespace std::chrono_literals;

namespace {

// A short connect wait, and a watchdog that waits long enough for the unit at its own pace on a
// loaded machine: no case here wants it to fire, and a limit near a fade's length fails a recall
// whenever the machine stalls the test or the unit that long.
constexpr LinkTiming Quick{500ms, 30s};
// Copied from the rig so that the refusal rows can name it and the last check of
// refusalsSendNothing can tell when a message box is also expected.
const QString PleaseConnect = WindowRig::PleaseConnect;

// Six positions, one for each fader the faders and sims use here; every sim started with them
// reads back these values, and the stored scene "Evening" holds them.
const QList<int> StartLevels{12, 18, 24, 30, 36, 6};

// Joins the positions with commas and no spaces, e.g. {12, 18, 24} gives "12,18,24"; the same text
// serves as the sim's --levels value and, inside brackets, as a JSON array in deskShow.
QString levelsSwitch(const QList<int> &levels)
{
    QStringList numbers;
    for (int level : levels)
        numbers << QString::number(level);
    return numbers.join(u',');
}

// Arguments for SimProcess::start: with StartLevels and the default mode they are "--levels",
// "12,18,24,30,36,6", "--mode", "remote", "--quiet".
QStringList simSwitches(const QList<int> &levels, const QString &mode = QStringLiteral("remote"))
{
    return {QStringLiteral("--levels"), levelsSwitch(levels), QStringLiteral("--mode"), mode, QStringLiteral("--quiet")};
}

// On a failed open it returns a marker text instead of empty bytes, so a comparison against the
// expected file content fails and prints why, rather than passing against an empty expectation.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(cannot be read)");
}

// True only when the file opened and every byte was written; WriteOnly truncates any file already
// at the path, so a case's show replaces the last one.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Any status but Read prints the reader's error and yields a default-constructed Show, so the size
// and value checks that follow fail with that warning in the log.
Show showOnDisk(const QString &path)
{
    const ShowRead read = readShow(path);
    if (read.status != ShowRead::Status::Read)
        qWarning("%s", qPrintable(read.error));
    return read.show.value_or(Show{});
}

// Flattens each optional position into an int, an unset one as -1, so stored levels compare with a
// plain QList<int>; e.g. {12, unset, 24} gives {12, -1, 24}.
QList<int> positionsOf(const Levels &levels)
{
    QList<int> positions;
    for (const std::optional<int> &level : levels)
        positions << level.value_or(-1);
    return positions;
}

// One scene for deskShow to write: its name and the positions of its levels, in fader order.
struct SceneOnDisk
{
    QString name;
    QList<int> levels;
};

// A show of one unit, "Desk" at `host`, with these scenes (mode Remote) and cues.
QByteArray deskShow(const QString &host, const QList<SceneOnDisk> &scenes, const QStringList &cues = {},
                    const QByteArray &undo = "[]")
{
    // The JSON is built by plain concatenation with no escaping, so names and the host must hold
    // no quote or backslash; the unit always gets port 10001 and the name "Desk".
    QByteArray json = R"({"format": "klv640-show", "version": 1,
  "units": [{"name": "Desk", "host": ")" + host.toUtf8() + R"(", "port": 10001}],
  "scenes": [)";
    for (qsizetype i = 0; i < scenes.size(); ++i) {
        // The first scene is preceded by a newline and each later one by a comma and a newline;
        // one scene "Evening" with {1, 2} becomes {"name": "Evening", "units": {"Desk": {"levels":
        // [1,2], "mode": "remote"}}}.
        json += (i ? ",\n    " : "\n    ") + QByteArray(R"({"name": ")") + scenes[i].name.toUtf8()
                + R"(", "units": {"Desk": {"levels": [)" + levelsSwitch(scenes[i].levels).toUtf8()
                + R"(], "mode": "remote"}}})";
    }
    json += "],\n  \"cues\": [";
    for (qsizetype i = 0; i < cues.size(); ++i)
        json += (i ? ", \"" : "\"") + cues[i].toUtf8() + '"';
    // The undo text goes in verbatim, so the caller must pass a whole JSON array; the default "[]"
    // writes a show with nothing to undo.
    return json + "],\n  \"undo\": " + undo + "\n}\n";
}

} // namespace

// The window, its Scenes window, and what the session put on the wire.
class ScenesRig : public WindowRig
{
public:
    // Quick keeps connects short and the watchdog long, so a recall's fade is never cut off by the
    // watchdog during these cases.
    ScenesRig()
        : WindowRig(Quick)
    {
        // Every command the session emits is appended to sent, in the order sent; tests clear sent
        // just before the step whose traffic they check.
        QObject::connect(&window.session(), &UnitSession::commandSent, &m_commandWatch,
                         [this](const QByteArray &bytes) { sent += bytes; });
    }

    // The Scenes window is made on first use by clicking the main window's button; later calls
    // find it and return the same one, and the reference assumes the click created it.
    ScenesDialog &scenes()
    {
        if (!window.scenesWindow())
            window.cmdScenes->click();
        return *window.scenesWindow();
    }

    // The prompt answer is queued before the click, so the open dialog the button raises is
    // answered with this path instead of waiting for the operator.
    void openShow(const QString &path)
    {
        prompts.answerNextOpenWith(path);
        scenes().cmdOpenShow->click();
    }

    // Does what the operator does and waits until the window is done with it; the lines it
    // reported meanwhile.
    QStringList act(const std::function<void()> &action)
    {
        // The spy exists before the action runs, so a line reported synchronously inside the click
        // is still caught.
        QSignalSpy reported(&scenes().document(), &ShowDocument::reported);
        action();
        // Both conditions are needed: a report may come while the document is still busy, and an
        // idle document that has not yet reported is not done. A timeout only warns and returns
        // what was caught, so the caller's comparison shows the shortfall.
        if (!QTest::qWaitFor([&] { return !scenes().document().isBusy() && !reported.isEmpty(); }, 30000))
            qWarning("ScenesRig: the Scenes window did not finish");
        QStringList lines;
        // The first argument of each reported signal is the line shown to the operator.
        for (const QList<QVariant> &signal : reported)
            lines << signal.first().toString();
        return lines;
    }
    QStringList click(QAbstractButton *button)
    {
        return act([button] { button->click(); });
    }

    // The address is passed as text, as if typed into the host field before Connect is pressed.
    void connectTo(const QHostAddress &unit) { pressConnect(unit.toString()); }

    // The unit's own word: its state dump after a new Connect, as the faders then show it.
    QList<int> unitPositions(const QHostAddress &unit)
    {
        // The spy is made before connecting, so a dump applied during connectTo counts; otherwise
        // up to 5 s more is allowed. An empty list on timeout makes the caller's comparison fail.
        // The positions then read come from the unit's own dump, not from what the faders held
        // before.
        QSignalSpy dumped(&window.session(), &UnitSession::stateDumpApplied);
        connectTo(unit);
        if (dumped.isEmpty() && !dumped.wait(5000))
            return {};
        return positions();
    }

    // Every command the session sent since the rig was made (or since it was emptied).
    QByteArray sent;

private:
    // Context object of the commandSent connection: as a member of the derived rig it is destroyed
    // before the base WindowRig and its window, and after nothing it depends on, so the lambda
    // that captures this can never run on a half-destroyed rig.
    QObject m_commandWatch;
};

class TestScenesWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void reachedByItsButtonAndShortcut();
    void everyControlHasASpokenName();
    void storeThenRecall_data();
    void storeThenRecall();
    void localUnitSkippedUnlessForced();
    void undoRestoresTheUnit();
    void cuesWalkedAndRemembered();
    void unreadableShowShownAndKept_data();
    void unreadableShowShownAndKept();
    void refusalsSendNothing_data();
    void refusalsSendNothing();
    void operatorMoveDuringAFadeStays_data();
    void operatorMoveDuringAFadeStays();
    void newConnectEndsTheRecall();

private:
    // The same file name in each case's own folder; the file may not exist yet, as when a first
    // store is to create it.
    QString showPath() const { return m_dir->filePath(QStringLiteral("show.json")); }

    // Replaced by init before each case and each data row, so the folder of the last one is
    // removed with it and no show file is carried over.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestScenesWindow::initTestCase()
{
    // Widget sizes and geometry depend on the style and fonts, and the first case compares exact
    // pixels, so both are set once for the whole run.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    installDesignFontSubstitutes();
    // Every case that starts a sim needs this program; the failure message names the path that was
    // looked for.
    QVERIFY2(QFile::exists(SimProcess::program()), qPrintable(SimProcess::program()));
}

void TestScenesWindow::init()
{
    // A new folder for each test function and for each data row, so every case starts with no show
    // file.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestScenesWindow::reachedByItsButtonAndShortcut()
{
    ScenesRig rig;
    ControllerWindow &window = rig.window;
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.size(), QSize(549, 442));
    QPushButton *button = window.cmdScenes;
    QCOMPARE(button->objectName(), QStringLiteral("cmdScenes"));
    QCOMPARE(button->text(), QStringLiteral("Scenes..."));
    QCOMPARE(button->geometry(), QRect(520, 512, 81, 33));
    // No focus, so the Tab walk below can pass round every control without stopping on the button.
    QCOMPARE(button->focusPolicy(), Qt::NoFocus);

    // Tab goes round the design's controls and never lands on the button.
    window.activateWindow();
    // Key clicks and focus moves only take effect in the active window, so the walk waits for it
    // first.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.txtHost->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(window.txtHost));
    // Counts the Tab presses needed to come back to the host field; the cap of 200 ends the loop
    // if focus never returns there.
    int stops = 0;
    do {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(QApplication::focusWidget() != button);
        ++stops;
    } while (QApplication::focusWidget() != window.txtHost && stops < 200);
    // One full round is 77 stops; a control added to or removed from the tab order changes this
    // count.
    QCOMPARE(stops, 9 + 6 + 60 + 2);

    // Ctrl+E opens it, from any control of the main window.
    QVERIFY(!window.scenesWindow());
    // The shortcut is pressed with a slider focused to show that it works from a control that
    // handles keys itself.
    window.Slider1[2]->setFocus();
    QTest::keyClick(window.Slider1[2], Qt::Key_E, Qt::ControlModifier);
    ScenesDialog *scenes = window.scenesWindow();
    QVERIFY(scenes);
    QVERIFY(scenes->isVisible());
    QVERIFY(scenes->isWindow());
    QVERIFY(!scenes->isModal());
    QCOMPARE(scenes->windowTitle(), QStringLiteral("KLV640 Scenes"));
    // The slider still shows 52, so Ctrl+E opened the window without also moving the focused
    // fader.
    QCOMPARE(window.Slider1[2]->position(), 52);

    // Closed and asked for again, by the key or the button: the same window comes back.
    scenes->close();
    QVERIFY(!scenes->isVisible());
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(window.txtHost, Qt::Key_E, Qt::ControlModifier);
    QCOMPARE(window.scenesWindow(), scenes);
    QVERIFY(scenes->isVisible());
    QCOMPARE(window.txtHost->text(), QStringLiteral("0.0.0.0"));
    scenes->close();
    // A real mouse click on the button, rather than click(), so it goes through the same path as
    // the operator's.
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(window.scenesWindow(), scenes);
    QVERIFY(scenes->isVisible());
    QCOMPARE(window.size(), QSize(549, 442));
    QCOMPARE(rig.prompts.messages, QStringList());
}

void TestScenesWindow::everyControlHasASpokenName()
{
    ScenesRig rig;
    ScenesDialog &scenes = rig.scenes();
    QVERIFY(QTest::qWaitForWindowExposed(&scenes));
    QSet<QString> names;
    int reachable = 0;
    for (QWidget *control : scenes.findChildren<QWidget *>()) {
        // Only controls the keyboard can reach and that are shown count; Qt's own internal
        // children, named with the "qt_" prefix, are skipped.
        if (control->focusPolicy() == Qt::NoFocus || !control->isVisibleTo(&scenes) || control->objectName().startsWith(u"qt_"))
            continue;
        ++reachable;
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(control);
        QVERIFY(face);
        const QString name = face->text(QAccessible::Name);
        // Names must be non-empty and distinct across all reachable controls; the failure message
        // names the control or the repeated name.
        QVERIFY2(!name.isEmpty(), qPrintable(control->objectName()));
        QVERIFY2(!names.contains(name), qPrintable(name));
        names.insert(name);
    }
    // A floor on the count so the loop cannot pass by finding almost nothing to check.
    QVERIFY(reachable >= 15);
    QVERIFY(names.contains(QStringLiteral("Recall fade")));
}

void TestScenesWindow::storeThenRecall_data()
{
    QTest::addColumn<bool>("onAnotherUnit");
    QTest::newRow("on its own unit, moved since by the operator") << false;
    QTest::newRow("on another unit") << true;
}

void TestScenesWindow::storeThenRecall()
{
    QFETCH(bool, onAnotherUnit);

    ScenesRig rig;
    SimProcess stored(QHostAddress(QStringLiteral("127.0.0.70")));
    QVERIFY(stored.start(simSwitches(StartLevels)));
    rig.connectTo(stored.address());
    QTRY_COMPARE(rig.positions(), StartLevels);
    const QString storedName = stored.address().toString() + QStringLiteral(":10001");

    // A show file that is not there yet: the first store writes it.
    rig.openShow(showPath());
    ScenesDialog &scenes = rig.scenes();
    QCOMPARE(scenes.txtShowPath->text(), QDir::toNativeSeparators(showPath()));
    QCOMPARE(scenes.lblShowStatus->text(), QStringLiteral("New show: the file is written by the first store"));
    QVERIFY(!QFile::exists(showPath()));
    scenes.txtSceneName->setText(QStringLiteral("Evening"));
    // Exactly one line, naming the unit and the scene; the store also creates the file checked
    // next.
    QCOMPARE(rig.click(scenes.cmdStore), QStringList{storedName + QStringLiteral(": stored scene \"Evening\"")});

    Show show = showOnDisk(showPath());
    QCOMPARE(show.scenes.size(), 1);
    QCOMPARE(show.scenes[0].name, QStringLiteral("Evening"));
    QCOMPARE(show.scenes[0].units.keys(), QStringList{storedName});
    QCOMPARE(positionsOf(show.scenes[0].units.first().levels), StartLevels);
    QCOMPARE(show.scenes[0].units.first().mode, std::optional<protocol::Mode>(protocol::Mode::Remote));
    QCOMPARE(scenes.lstScenes->topLevelItemCount(), 1);
    QCOMPARE(scenes.lstScenes->topLevelItem(0)->text(0), QStringLiteral("Evening"));
    // Column 0 holds the scene's name and column 2 the units it covers.
    QCOMPARE(scenes.lstScenes->topLevelItem(0)->text(2), storedName);

    QList<int> before;
    SimProcess other(QHostAddress(QStringLiteral("127.0.0.71")));
    QHostAddress target = stored.address();
    if (onAnotherUnit) {
        before = {0, 1, 2, 3, 4, 5};
        QVERIFY(other.start(simSwitches(before)));
        target = other.address();
        rig.connectTo(target);
        QTRY_COMPARE(rig.positions(), before);
    } else {
        // StartLevels with fader 0 set to 40 and fader 2 to 44; each move is acknowledged before
        // the next is made, so the unit holds both before the recall.
        before = {40, 18, 44, 30, 36, 6};
        rig.move(0, 40);
        QVERIFY(rig.waitForAcknowledged());
        rig.move(2, 44);
        QVERIFY(rig.waitForAcknowledged());
        // The reconnect reads the unit's own dump, so this shows the moves reached the unit and
        // not only the faders.
        QCOMPARE(rig.unitPositions(target), before);
    }
    const QString targetName = target.toString() + QStringLiteral(":10001");

    // The recall goes to the unit now connected, whichever unit the scene was stored from.
    const QStringList lines = rig.click(scenes.cmdRecall);
    QCOMPARE(lines.size(), 1);
    // The rest of the line after "recalled: " is left unchecked here, since it differs between the
    // two rows.
    QVERIFY2(lines[0].startsWith(targetName + QStringLiteral(": scene \"Evening\": recalled: ")), qPrintable(lines[0]));
    QCOMPARE(scenes.lblResult->text(), lines[0]);
    QVERIFY(scenes.txtResults->toPlainText().endsWith(lines[0]));
    QCOMPARE(rig.unitPositions(target), StartLevels);

    // What the unit held before is kept for undo, under the unit's name.
    show = showOnDisk(showPath());
    // One undo entry, keyed by the unit that was recalled onto, holding that unit's levels from
    // just before the recall.
    QCOMPARE(show.undo.size(), 1);
    QCOMPARE(show.undo[0].scene, QStringLiteral("Evening"));
    QCOMPARE(show.undo[0].units.keys(), QStringList{targetName});
    QCOMPARE(positionsOf(show.undo[0].units.first().levels), before);
    QCOMPARE(rig.prompts.messages, QStringList());
}

void TestScenesWindow::localUnitSkippedUnlessForced()
{
    ScenesRig rig;
    SimProcess unit(QHostAddress(QStringLiteral("127.0.0.72")));
    QVERIFY(unit.start(simSwitches(StartLevels, QStringLiteral("local"))));
    const QList<int> evening{0, 6, 12, 18, 24, 30};
    // A show whose single unit "Desk" is at the sim's address, so the recall targets the connected
    // unit under that name.
    QVERIFY(writeFile(showPath(), deskShow(unit.address().toString(), {{QStringLiteral("Evening"), evening}})));
    rig.connectTo(unit.address());
    QTRY_COMPARE(rig.shownMode(), QStringLiteral("Local"));
    rig.openShow(showPath());
    ScenesDialog &scenes = rig.scenes();
    scenes.txtSceneName->setText(QStringLiteral("Evening"));

    rig.sent.clear();
    // A unit in Local mode is skipped without force, and the line says so.
    QCOMPARE(rig.click(scenes.cmdRecall), QStringList{QStringLiteral("Desk: scene \"Evening\": shows Local: not recalled")});
    // Only a state request goes out while deciding to skip the unit: no level or mode command.
    QCOMPARE(rig.sent, QByteArray("dump\r\n"));
    // Nothing was recalled, so no undo entry is written.
    QCOMPARE(showOnDisk(showPath()).undo.size(), 0);
    QCOMPARE(rig.unitPositions(unit.address()), StartLevels);

    scenes.chkForce->setChecked(true);
    const QStringList lines = rig.click(scenes.cmdRecall);
    QCOMPARE(lines.size(), 1);
    // With force, all six levels are sent and the mode is set to Remote.
    QVERIFY2(lines[0].startsWith(QStringLiteral("Desk: scene \"Evening\": recalled: 6 level commands and mode Remote")),
             qPrintable(lines[0]));
    QCOMPARE(rig.unitPositions(unit.address()), evening);
    QCOMPARE(rig.shownMode(), QStringLiteral("Remote"));
    const Show show = showOnDisk(showPath());
    QCOMPARE(show.undo.size(), 1);
    // The undo entry keeps the Local mode the unit had, so an undo could put it back.
    QCOMPARE(show.undo[0].units.value(QStringLiteral("Desk")).mode, std::optional<protocol::Mode>(protocol::Mode::Local));
    QCOMPARE(rig.prompts.messages, QStringList());
}

void TestScenesWindow::undoRestoresTheUnit()
{
    ScenesRig rig;
    SimProcess unit(QHostAddress(QStringLiteral("127.0.0.73")));
    QVERIFY(unit.start(simSwitches(StartLevels)));
    rig.connectTo(unit.address());
    QTRY_COMPARE(rig.positions(), StartLevels);
    const QString unitName = unit.address().toString() + QStringLiteral(":10001");
    rig.openShow(showPath());
    ScenesDialog &scenes = rig.scenes();
    scenes.txtSceneName->setText(QStringLiteral("Evening"));
    QCOMPARE(rig.click(scenes.cmdStore).size(), 1);

    const QList<int> moved{40, 18, 44, 30, 36, 6};
    rig.move(0, 40);
    QVERIFY(rig.waitForAcknowledged());
    rig.move(2, 44);
    QVERIFY(rig.waitForAcknowledged());
    // The recall undoes the operator's two moves, taking faders 0 and 2 back to StartLevels.
    QVERIFY(rig.click(scenes.cmdRecall).value(0).contains(QStringLiteral(": recalled: ")));
    QCOMPARE(rig.unitPositions(unit.address()), StartLevels);
    QCOMPARE(showOnDisk(showPath()).undo.size(), 1);

    const QStringList lines = rig.click(scenes.cmdUndo);
    QCOMPARE(lines.size(), 1);
    // Only the two positions that differ between StartLevels and the moved levels, faders 0 and 2,
    // need a command, hence "2 level commands".
    QVERIFY2(lines[0].startsWith(unitName + QStringLiteral(": undo of \"Evening\": recalled: 2 level commands")),
             qPrintable(lines[0]));
    QCOMPARE(rig.unitPositions(unit.address()), moved);
    // Using the undo entry removes it from the file.
    QCOMPARE(showOnDisk(showPath()).undo.size(), 0);

    // Nothing left: nothing is sent.
    rig.sent.clear();
    QCOMPARE(rig.click(scenes.cmdUndo), QStringList{QStringLiteral("Undo: nothing to undo")});
    // A refused undo puts no byte on the wire.
    QCOMPARE(rig.sent, QByteArray());
    QCOMPARE(rig.prompts.messages, QStringList());
}

void TestScenesWindow::cuesWalkedAndRemembered()
{
    ScenesRig rig;
    SimProcess unit(QHostAddress(QStringLiteral("127.0.0.74")));
    QVERIFY(unit.start(simSwitches(StartLevels)));
    // Three scenes, each with its own levels, so the unit's positions show which one was recalled
    // last.
    const QList<int> a{0, 0, 0, 0, 0, 0}, b{10, 11, 12, 13, 14, 15}, c{20, 21, 22, 23, 24, 25};
    QVERIFY(writeFile(showPath(), deskShow(unit.address().toString(),
                                           {{QStringLiteral("A"), a}, {QStringLiteral("B"), b}, {QStringLiteral("C"), c}},
                                           {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")})));
    rig.connectTo(unit.address());
    QTRY_COMPARE(rig.positions(), StartLevels);
    rig.openShow(showPath());
    ScenesDialog &scenes = rig.scenes();
    QVERIFY(QTest::qWaitForWindowExposed(&scenes));
    QCOMPARE(scenes.lstCues->count(), 3);

    // Builds an action for one row; row is captured by value and the window by reference, so each
    // step's action still reaches the window when the loop runs it.
    const auto doubleClickCue = [&](int row) {
        return [&scenes, row] {
            QListWidget *cues = scenes.lstCues;
            const QPoint at = cues->visualItemRect(cues->item(row)).center();
            // The press of the first click picks the item, the second one's double click opens it.
            QTest::mouseClick(cues->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(cues->viewport(), Qt::LeftButton, {}, at);
        };
    };
    const auto recallByName = [&](const QString &name) {
        return [&scenes, name] {
            scenes.txtSceneName->setText(name);
            scenes.cmdRecall->click();
        };
    };
    const auto press = [](QPushButton *button) { return [button] { button->click(); }; };
    // One operator action and what must hold after it.
    struct Step
    {
        const char *what;
        std::function<void()> action;
        QString line;           // the whole line, or how a recall's line begins
        QList<int> levels;      // where the unit is afterwards
        // The cue position the show file must record, counted from 0, so cue 1 is 0.
        std::optional<int> position;
    };
    // The walk: GO from no position goes to cue 1, then cue 2; Back returns to cue 1; a second
    // Back is refused and leaves position 0; a double click jumps to cue 3; recalling scene A by
    // name changes the levels but keeps cue position 2; GO past the last is refused, so the levels
    // stay those of A; Go to cue on row 1 recalls cue 2.
    const Step steps[] = {
        {"first GO", press(scenes.cmdGo), "Desk: cue 1 \"A\": recalled: ", a, 0},
        {"second GO", press(scenes.cmdGo), "Desk: cue 2 \"B\": recalled: ", b, 1},
        {"Back", press(scenes.cmdBack), "Desk: cue 1 \"A\": recalled: ", a, 0},
        {"Back before the first", press(scenes.cmdBack), "back: no cue before the first (cue 1 of 3, \"A\")", a, 0},
        {"jump by double-click", doubleClickCue(2), "Desk: cue 3 \"C\": recalled: ", c, 2},
        {"a scene by name", recallByName(QStringLiteral("A")), "Desk: scene \"A\": recalled: ", a, 2},
        {"GO past the last", press(scenes.cmdGo), "GO: no cue after the last (cue 3 of 3, \"C\")", a, 2},
        {"Go to cue", [&] { scenes.lstCues->setCurrentRow(1); scenes.cmdGoToCue->click(); },
         "Desk: cue 2 \"B\": recalled: ", b, 1},
    };
    for (const Step &step : steps) {
        // Cleared before each step, so a refusal can be shown to have sent nothing of its own.
        rig.sent.clear();
        const QStringList lines = rig.act(step.action);
        QVERIFY2(lines.size() == 1, qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(step.what), lines.join(u'|'))));
        // A step's line ending in ": recalled: " is only the start of the expected line, since the
        // counts that follow vary; any other step must match its line exactly.
        const bool recalled = step.line.endsWith(QStringLiteral(": recalled: "));
        QVERIFY2(recalled ? lines[0].startsWith(step.line) : lines[0] == step.line,
                 qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(step.what), lines[0])));
        if (!recalled)
            QVERIFY2(rig.sent.isEmpty(), step.what);
        QVERIFY2(rig.positions() == step.levels, step.what);
        // The position is read back from disk, so each step must have saved it before reporting.
        QVERIFY2(showOnDisk(showPath()).cuePosition == step.position, step.what);
        // The list marks the cue gone last.
        for (int row = 0; row < 3; ++row)
            QVERIFY2(scenes.lstCues->item(row)->text().startsWith(u'\u25B6') == (row == *step.position), step.what);
    }
    // The unit's own dump confirms it ended at B, the last cue gone to.
    QCOMPARE(rig.unitPositions(unit.address()), b);
    QCOMPARE(rig.prompts.messages, QStringList());
}

void TestScenesWindow::unreadableShowShownAndKept_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error"); // after the file's path

    QTest::newRow("not JSON") << QByteArray("{\n  \"format\": \"klv640-show\"\n  \"version\": 1\n}")
                              << ":3:3: not valid JSON: expected , or } after a field";
    // Fader position 53 is one past the highest position the reader allows, 52.
    QTest::newRow("a position off the scale")
        << deskShow(QStringLiteral("127.0.0.75"), {{QStringLiteral("Evening"), {0, 0, 0, 0, 0, 53}}})
        << ": scenes[0].units[\"Desk\"].levels[5]: expected a fader position from 0 to 52 or null, found 53";
}

void TestScenesWindow::unreadableShowShownAndKept()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);

    ScenesRig rig;
    // A FakeUnit is enough here: the case only checks that nothing beyond the connect's dump
    // request reaches it.
    FakeUnit unit(QHostAddress(QStringLiteral("127.0.0.75")));
    QVERIFY(unit.listen());
    rig.connectTo(unit.address());
    QCOMPARE(rig.window.Label3->text(), QStringLiteral("Connected"));
    QVERIFY(writeFile(showPath(), bytes));
    const QString expected = showPath() + error;

    // Opening reports the file's path followed by the reader's error, the same text the status
    // label then shows.
    QCOMPARE(rig.act([&] { rig.openShow(showPath()); }), QStringList{expected});
    ScenesDialog &scenes = rig.scenes();
    QCOMPARE(scenes.lblShowStatus->text(), expected);
    QCOMPARE(scenes.lstScenes->topLevelItemCount(), 0);
    scenes.txtSceneName->setText(QStringLiteral("Evening"));
    // With a show that could not be read, every one of these buttons refuses with that same line
    // instead of acting.
    for (QPushButton *button : {scenes.cmdStore, scenes.cmdRecall, scenes.cmdAddCue, scenes.cmdGo, scenes.cmdBack,
                                scenes.cmdUndo})
        QCOMPARE(rig.click(button), QStringList{expected});

    // The unreadable file is left byte for byte as it was, and no other file, hidden or not,
    // appears beside it.
    QCOMPARE(fileBytes(showPath()), bytes);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("show.json")});
    QVERIFY(unit.waitForReceived("dump\r\n"));
    // Up to the marker the unit received only the dump request sent on connect.
    QCOMPARE(unit.receivedUpToMarker(rig.window.sockMain), QByteArray("dump\r\n"));
    QCOMPARE(rig.prompts.messages, QStringList());
}

void TestScenesWindow::refusalsSendNothing_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("connected");
    // Each row names the button to press by its object name, whether the window is connected, the
    // show to open, the scene name to type, and the line the refusal must report.
    QTest::addColumn<QByteArray>("show"); // empty: no show is opened
    QTest::addColumn<QString>("scene");
    QTest::addColumn<QString>("expected");

    const QString host = QStringLiteral("127.0.0.77");
    // Has a cue list and an undo entry, so each refusal made with it comes from the missing link,
    // not from an empty show.
    const QByteArray evening = deskShow(host, {{QStringLiteral("Evening"), StartLevels}}, {QStringLiteral("Evening")},
                                        R"([{"scene": "Evening", "units": {"Desk": {"levels": [1, 2, 3, 4, 5, 6]}}}])");
    const QByteArray noCues = deskShow(host, {{QStringLiteral("Evening"), StartLevels}});
    // The cue list names "Late", which no scene in the show has.
    const QByteArray unstoredCue = deskShow(host, {{QStringLiteral("Evening"), StartLevels}}, {QStringLiteral("Late")});

    QTest::newRow("recall, not connected") << "cmdRecall" << false << evening << "Evening" << PleaseConnect;
    QTest::newRow("store, not connected") << "cmdStore" << false << evening << "Evening" << PleaseConnect;
    QTest::newRow("GO, not connected") << "cmdGo" << false << evening << "" << PleaseConnect;
    QTest::newRow("undo, not connected") << "cmdUndo" << false << evening << "" << PleaseConnect;
    QTest::newRow("no show open") << "cmdRecall" << true << QByteArray() << "Evening"
                                  << "No show file: open one first (Open show...)";
    QTest::newRow("a scene not stored") << "cmdRecall" << true << evening << "Nope" << "no scene named \"Nope\"";
    QTest::newRow("GO without a cue list") << "cmdGo" << true << noCues << "" << "the show has no cue list";
    QTest::newRow("back before any GO") << "cmdBack" << true << evening << "" << "back: no cue has been gone yet";
    QTest::newRow("a cue whose scene is not stored") << "cmdGo" << true << unstoredCue << ""
                                                     << "cue 1 recalls scene \"Late\", which the show does not have";
    QTest::newRow("undo with nothing to undo") << "cmdUndo" << true << noCues << "" << "Undo: nothing to undo";
    QTest::newRow("adding a scene not stored as a cue") << "cmdAddCue" << true << noCues << "Nope"
                                                 << "No scene named \"Nope\" in the show";
}

void TestScenesWindow::refusalsSendNothing()
{
    QFETCH(QString, button);
    QFETCH(bool, connected);
    QFETCH(QByteArray, show);
    QFETCH(QString, scene);
    QFETCH(QString, expected);

    ScenesRig rig;
    FakeUnit unit(QHostAddress(QStringLiteral("127.0.0.77")));
    QVERIFY(unit.listen());
    // When connected, the dump request is awaited first, so it cannot be mistaken for traffic
    // caused by the button.
    if (connected) {
        rig.connectTo(unit.address());
        QCOMPARE(rig.window.Label3->text(), QStringLiteral("Connected"));
        QVERIFY(unit.waitForReceived("dump\r\n"));
    }
    ScenesDialog &scenes = rig.scenes();
    if (!show.isEmpty()) {
        QVERIFY(writeFile(showPath(), show));
        rig.openShow(showPath());
        // A successful open leaves the result line empty, so the line checked below comes from the
        // button alone.
        QCOMPARE(scenes.lblResult->text(), QString());
    }
    scenes.txtSceneName->setText(scene);
    rig.sent.clear();
    // The button is looked up by its object name among the Scenes window's children.
    QCOMPARE(rig.click(scenes.findChild<QPushButton *>(button)), QStringList{expected});
    QCOMPARE(rig.sent, QByteArray());
    QCOMPARE(scenes.lblResult->text(), expected);
    if (!show.isEmpty())
        QCOMPARE(fileBytes(showPath()), show);
    // Connected, the unit got only the dump; not connected, no connection to it was ever made.
    if (connected)
        QCOMPARE(unit.receivedUpToMarker(rig.window.sockMain), QByteArray("dump\r\n"));
    else
        QCOMPARE(unit.connectionCount(), 0);
    // Asked to connect, the operator is told as a fader move tells it: in a message box too.
    QCOMPARE(rig.prompts.messages, expected == PleaseConnect ? QStringList{PleaseConnect} : QStringList());
}

void TestScenesWindow::operatorMoveDuringAFadeStays_data()
{
    QTest::addColumn<double>("sceneFade");
    // A negative value means the spin box is left at its "scene's own" setting, so the fade comes
    // from the show.
    QTest::addColumn<double>("chosenFade"); // below 0: the scene's own

    // Either way the recall fades over two seconds: the first row takes it from the scene, the
    // second from the window while the scene's own fade is 0.
    QTest::newRow("the scene's own fade") << 2.0 << -1.0;
    QTest::newRow("a fade chosen in the window") << 0.0 << 2.0;
}

void TestScenesWindow::operatorMoveDuringAFadeStays()
{
    QFETCH(double, sceneFade);
    QFETCH(double, chosenFade);

    ScenesRig rig;
    SimProcess unit(QHostAddress(QStringLiteral("127.0.0.76")));
    const QList<int> off{52, 52, 52, 52, 52, 52};
    QVERIFY(unit.start(simSwitches(off)));
    QByteArray show = deskShow(unit.address().toString(), {{QStringLiteral("Full"), {0, 0, 0, 0, 0, 0}}});
    // Adds a fade field to the scene by text replacement, e.g. a fade of 2 gives "name": "Full",
    // "fade": 2.
    show.replace(R"("name": "Full")", R"("name": "Full", "fade": )" + QByteArray::number(sceneFade));
    QVERIFY(writeFile(showPath(), show));
    // The faders start at Off as well: only the unit's state dump shows the link up.
    QCOMPARE(rig.unitPositions(unit.address()), off);
    rig.openShow(showPath());
    ScenesDialog &scenes = rig.scenes();
    // Column 1 shows the scene's own fade in seconds, e.g. "2 s".
    QCOMPARE(scenes.lstScenes->topLevelItem(0)->text(1), QStringLiteral("%1 s").arg(sceneFade));
    scenes.txtSceneName->setText(QStringLiteral("Full"));
    if (chosenFade >= 0)
        scenes.spnFade->setValue(chosenFade);
    else
        QCOMPARE(scenes.spnFade->text(), QStringLiteral("scene's own"));

    rig.sent.clear();
    // The spy is made before the click, so a report cannot be missed and its absence can be
    // checked while the fade runs.
    QSignalSpy reported(&scenes.document(), &ShowDocument::reported);
    scenes.cmdRecall->click();
    // Once Input2 is on its way, the operator takes its fader.
    QVERIFY2(QTest::qWaitFor([&] { return rig.sent.contains("m2="); }, 10000),
             qPrintable(QStringLiteral("sent %1; reported: %2")
                            .arg(QString::fromLatin1(rig.sent),
                                 reported.isEmpty() ? QStringLiteral("nothing") : reported.first().first().toString())));
    // While the recall runs, every button that could start another show action or change the show
    // stays disabled.
    for (QPushButton *button : {scenes.cmdRecall, scenes.cmdGo, scenes.cmdBack, scenes.cmdGoToCue, scenes.cmdUndo,
                                scenes.cmdStore, scenes.cmdOpenShow})
        QVERIFY2(!button->isEnabled(), qPrintable(button->objectName()));
    QVERIFY(reported.isEmpty());
    // The operator's move to 40 must take Input2 out of the fade, so it stays at 40 while the
    // others go on to 0.
    rig.move(1, 40);
    QVERIFY(QTest::qWaitFor([&] { return !reported.isEmpty(); }, 20000));
    // The buttons come back once the recall has reported.
    QVERIFY(scenes.cmdRecall->isEnabled());

    const QString line = reported.first().first().toString();
    QVERIFY2(line.startsWith(QStringLiteral("Desk: scene \"Full\": recalled: ")), qPrintable(line));
    QVERIFY2(line.endsWith(QStringLiteral("; left where the operator moved it: Input2")), qPrintable(line));
    // A fade, not a jump: Input1 passed positions on its way to the top.
    QVERIFY2(rig.sent.count("m1=") > 2, rig.sent.constData());
    QVERIFY(rig.sent.contains("m2=40\r\n"));
    QCOMPARE(rig.fader(1)->position(), 40);
    // The unit's own dump: every fader at the scene's 0 except Input2, left at the operator's 40.
    QCOMPARE(rig.unitPositions(unit.address()), (QList<int>{0, 40, 0, 0, 0, 0}));
    QCOMPARE(rig.prompts.messages, QStringList());
}

void TestScenesWindow::newConnectEndsTheRecall()
{
    ScenesRig rig;
    SimProcess unit(QHostAddress(QStringLiteral("127.0.0.78")));
    const QList<int> off{52, 52, 52, 52, 52, 52};
    QVERIFY(unit.start(simSwitches(off)));
    QVERIFY(writeFile(showPath(), deskShow(unit.address().toString(), {{QStringLiteral("Full"), {0, 0, 0, 0, 0, 0}}})));
    // The faders start at Off as well: only the unit's state dump shows the link up.
    QCOMPARE(rig.unitPositions(unit.address()), off);
    rig.openShow(showPath());
    ScenesDialog &scenes = rig.scenes();
    scenes.txtSceneName->setText(QStringLiteral("Full"));
    // A 5 s fade keeps the recall running long enough for the Connect below to interrupt it.
    scenes.spnFade->setValue(5);

    QSignalSpy reported(&scenes.document(), &ShowDocument::reported);
    scenes.cmdRecall->click();
    // Waits until the fade has started sending, then clears the record so only what follows the
    // Connect is seen.
    QVERIFY(QTest::qWaitFor([&] { return rig.sent.contains("m1="); }, 10000));
    rig.sent.clear();
    QSignalSpy dumped(&rig.window.session(), &UnitSession::stateDumpApplied);
    rig.connectTo(unit.address());
    // The recall reports its end during connectTo itself, with exactly one line.
    QCOMPARE(reported.size(), 1);
    QCOMPARE(reported.first().first().toString(), QStringLiteral("Desk: scene \"Full\": ended by a new Connect"));
    QVERIFY(!scenes.document().isBusy());
    QVERIFY(scenes.cmdRecall->isEnabled());
    // Nothing more of the recall reaches the unit over the new link.
    QVERIFY(!dumped.isEmpty() || dumped.wait(5000));
    QCOMPARE(rig.sent, QByteArray("dump\r\n"));
    QCOMPARE(rig.prompts.messages, QStringList());
}

QTEST_MAIN(TestScenesWindow)
#include "tst_sceneswindow.moc"
