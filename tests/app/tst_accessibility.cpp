// The window as a screen reader meets it, through Qt's accessibility interfaces: what each
// control is called, what a fader's value reads, and the status captions it is told about.
#include "app/statusannouncer.h"
#include "app/fader.h"
#include "tests/support/mixerrig.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QLabel>
#include <QSet>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QTest>

namespace {

// The interface a screen reader would query for the widget. names() checks it is not null; the
// other tests use it straight away.
QAccessibleInterface *accessible(QWidget *widget) { return QAccessible::queryAccessibleInterface(widget); }

} // namespace

// Each slot builds its own window through a rig, so no state carries over between tests. names and
// faderValue run once per row of their _data tables.
class TestAccessibility : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void names_data();
    void names();
    void everyControlHasItsOwnName();
    void faderValue_data();
    void faderValue();
    void faderValueSetByAssistiveTechnology();
    void statusCaptionsAnnounced();
};

void TestAccessibility::initTestCase()
{
    // Sets one style for every test in this class, in place of the platform's default.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
}

void TestAccessibility::names_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("role");

    const int button = QAccessible::Button, text = QAccessible::EditableText, label = QAccessible::StaticText;
    // The row name is the control's object name, and that same string is looked up with
    // findChildren. Indexed names such as Slider1(4) are plain object names, one for each element.
    auto row = [](const char *control, const char *name, int role) {
        QTest::newRow(control) << QString::fromLatin1(control) << QString::fromLatin1(name) << role;
    };
    row("txtHost", "IP address", text);
    row("txtPort", "Port", text);
    row("cmdConnect", "Connect", button);
    row("Label1", "Import status", label);
    row("Label3", "Link status", label);
    row("Command6", "Remote control", button);
    row("Command7", "Local control", button);
    row("Command5", "Clear sent command", button);
    row("Command4", "Clear reply", button);
    row("Command1", "Import File", button);
    row("Command2", "Send update to device", button);
    row("cmdScenes", "Scenes", button);
    row("Text1", "Sent command", text);
    row("Text2", "Reply", text);
    row("Slider1(0)", "Input1 level", QAccessible::Slider);
    row("Slider1(4)", "Input5 level", QAccessible::Slider);
    // The sixth fader is the output and is named differently from the five inputs.
    row("Slider1(5)", "Output level", QAccessible::Slider);
    // Scale box numbers do not follow fader order. Text3(9) is the first fader's +12 box,
    // Text3(12) the second fader's Off box and Text3(50) the sixth fader's -36+ box, the numbering
    // the window test lays out.
    row("Text3(9)", "Input1 scale +12", text);
    row("Text3(12)", "Input2 scale Off", text);
    row("Text3(50)", "Output scale -36+", text);
    row("MicNumberLabel(5)", "Output", label);
}

void TestAccessibility::names()
{
    QFETCH(QString, control);
    QFETCH(QString, name);
    QFETCH(int, role);

    WindowRig rig({});
    const auto found = rig.window.findChildren<QWidget *>(control);
    // Exactly one match, so each name stands for a single control.
    QCOMPARE(found.size(), 1);
    QAccessibleInterface *face = accessible(found.first());
    QVERIFY(face);
    QCOMPARE(face->text(QAccessible::Name), name);
    // The role is compared as an int because the data column holds the enum as an int.
    QCOMPARE(int(face->role()), role);
}

void TestAccessibility::everyControlHasItsOwnName()
{
    WindowRig rig({});
    QSet<QString> focusable;
    // Only widgets whose parent is the window itself are walked.
    for (QWidget *control : rig.window.findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (control->isWindow())
            continue; // the transfer's progress window has a window of its own
        const QString name = accessible(control)->text(QAccessible::Name);
        if (control->objectName() == u"Shape(1)")
            continue; // only a frame drawn round the faders
        QVERIFY2(!name.isEmpty(), qPrintable(control->objectName()));
        // Two controls the operator can reach must not sound alike.
        if (control->focusPolicy() != Qt::NoFocus) {
            QVERIFY2(!focusable.contains(name), qPrintable(name));
            focusable.insert(name);
        }
    }
    // Proves the walk reached the controls at all. With no children found, the loop would pass
    // without checking anything.
    QVERIFY(focusable.contains(QStringLiteral("Clear reply")));
}

void TestAccessibility::faderValue_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("level");

    // Position p reads 12 - p dB through 51, so 12 is 0 dB and 51 is -39 dB. The Off position 52
    // reads "Off" and reports -40, one step below the last dB value.
    QTest::newRow("top") << 0 << "12 dB" << 12;
    QTest::newRow("one below the top") << 1 << "11 dB" << 11;
    QTest::newRow("unity") << 12 << "0 dB" << 0;
    QTest::newRow("-6") << 18 << "-6 dB" << -6;
    QTest::newRow("last before Off") << 51 << "-39 dB" << -39;
    QTest::newRow("Off") << 52 << "Off" << -40;
}

void TestAccessibility::faderValue()
{
    QFETCH(int, position);
    QFETCH(QString, text);
    QFETCH(int, level);

    WindowRig rig({});
    Fader *fader = rig.fader(2);
    // A position the unit reported reads the same as one the operator set.
    fader->setPosition(position);
    QAccessibleInterface *face = accessible(fader);
    QCOMPARE(face->text(QAccessible::Value), text);
    QAccessibleValueInterface *value = face->valueInterface();
    QVERIFY(value);
    QCOMPARE(value->currentValue().toInt(), level);
    // The range 12 down to -40 holds 53 values, one for each position from 0 to 52.
    QCOMPARE(value->maximumValue().toInt(), 12);
    QCOMPARE(value->minimumValue().toInt(), -40);
}

void TestAccessibility::faderValueSetByAssistiveTechnology()
{
    WindowRig rig({});
    Fader *fader = rig.fader(5);
    QSignalSpy scrolled(fader, &Fader::scrolled);
    // The level maps back to a position as 12 - (-6) = 18.
    accessible(fader)->valueInterface()->setCurrentValue(-6);
    QCOMPARE(fader->position(), 18);
    QCOMPARE(accessible(fader)->text(QAccessible::Value), QStringLiteral("-6 dB"));
    // The operator's own move: it goes to the link, which is not connected.
    QCOMPARE(scrolled.count(), 1);
    QCOMPARE(rig.prompts.messages, QStringList{WindowRig::PleaseConnect});
    // The fader's own text shows the level without the dB unit.
    QCOMPARE(fader->text(), QStringLiteral("-6"));
}

void TestAccessibility::statusCaptionsAnnounced()
{
    MixerRig rig("127.0.0.201");
    QVERIFY(QTest::qWaitForWindowExposed(&rig.window));
    // The offscreen platform has no bridge to pass accessibility events on; the announcer
    // tells which captions it handed over.
    auto *announcer = rig.window.findChild<StatusAnnouncer *>();
    QVERIFY(announcer);
    QSignalSpy announced(announcer, &StatusAnnouncer::announced);
    QAccessibleInterface *link = accessible(rig.window.Label3);
    QCOMPARE(link->text(QAccessible::Description), QStringLiteral("Not Connected"));
    // Pending events are run first, so an announcement that was merely queued would show up; the
    // starting caption must not be announced.
    QCoreApplication::processEvents();
    QCOMPARE(announced.count(), 0);

    QVERIFY(rig.connectUnit());
    // Connecting is asynchronous, so the caption is polled until it changes.
    QTRY_COMPARE(link->text(QAccessible::Description), QStringLiteral("Connected"));
    QVERIFY(!announced.isEmpty());
    // The signal's first argument is the label whose caption was announced.
    QCOMPARE(announced.last().at(0).value<QObject *>(), static_cast<QObject *>(rig.window.Label3));
    QCOMPARE(link->text(QAccessible::Name), QStringLiteral("Link status"));

    // Painted again without a new caption: nothing more to say.
    const qsizetype told = announced.count();
    rig.window.Label3->repaint();
    // repaint() paints at once, so the count can be compared without waiting.
    QCOMPARE(announced.count(), told);

    rig.window.Label1->setText(QStringLiteral("Update imported ok"));
    // The new text is announced later; wait() runs the event loop until the signal arrives or
    // QSignalSpy's default timeout ends.
    QVERIFY(announced.wait());
    QCOMPARE(announced.last().at(0).value<QObject *>(), static_cast<QObject *>(rig.window.Label1));
    QAccessibleInterface *import = accessible(rig.window.Label1);
    QCOMPARE(import->text(QAccessible::Name), QStringLiteral("Import status"));
    QCOMPARE(import->text(QAccessible::Description), QStringLiteral("Update imported ok"));
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
