// The main window as the operator first sees it: every control, the keyboard order,
// the state after loading, and the faders' scroll notification.
#include "app/controllerwindow.h"
#include "app/designfonts.h"
#include "app/fader.h"
#include "app/modebuttons.h"
#include "tests/support/scriptedprompts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QTest>

class TestControllerWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void control_data();
    void control();
    void scaleBoxes_data();
    void scaleBoxes();
    void windowItself();
    void stacking();
    void keyboardOrder();
    void stateAfterLoad();
    void faderSteps();
    void onlyOperatorMovesScroll();
    void resizeMovesNothing();
    void printedLinesMoveDown();

private:
    // Looks up by object name among all descendants and returns null unless exactly one matches,
    // so a duplicated name fails the same way a missing one does.
    template <typename T = QWidget>
    T *control(const QString &name) const
    {
        const auto found = m_window->findChildren<T *>(name);
        return found.size() == 1 ? found.first() : nullptr;
    }

    // Collects the messages the window shows the operator. Its address is handed to every window
    // built in init.
    ScriptedPrompts m_prompts;
    std::unique_ptr<ControllerWindow> m_window;
};

void TestControllerWindow::initTestCase()
{
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    installDesignFontSubstitutes();
}

void TestControllerWindow::init()
{
    // Cleared before each window, so messages from an earlier test cannot leak into the next one.
    m_prompts = ScriptedPrompts();
    m_window = std::make_unique<ControllerWindow>(&m_prompts);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestControllerWindow::cleanup()
{
    // An unexpected prompt fails the test here, after its own checks have passed.
    QCOMPARE(m_prompts.messages, QStringList());
    m_window.reset();
}

void TestControllerWindow::control_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("family");
    QTest::addColumn<qreal>("points");
    QTest::addColumn<int>("alignment");

    // Rows with an empty family skip the font checks. Alignment 0 is given to buttons, faders and
    // the shape, whose branches do not read it.
    const int left = Qt::AlignLeft, right = Qt::AlignRight, centre = Qt::AlignHCenter;
    auto row = [](const char *name, const char *kind, QRect geometry, const char *text, const char *family,
                  qreal points, int alignment) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(kind) << geometry
                            << QString::fromLatin1(text) << QString::fromLatin1(family) << points << alignment;
    };
    // Rectangles are exact pixel positions on the window: x, y, width, height.
    row("IP", "label", {0, 20, 81, 17}, "IP address", "MS Sans Serif", 12, right);
    row("txtHost", "text", {88, 20, 97, 19}, "0.0.0.0", "MS Sans Serif", 9.75, centre);
    row("Label2", "label", {196, 20, 37, 21}, "Port", "MS Sans Serif", 12, left);
    row("cmdConnect", "button", {296, 12, 81, 33}, "&Connect", "MS Sans Serif", 9.75, 0);
    row("Label1", "label", {392, 20, 53, 17}, "Status", "MS Sans Serif", 12, left);
    row("Label3", "label", {444, 20, 101, 21}, "Not Connected", "MS Sans Serif", 9.75, centre);
    const char *captions[] = {"Input1", "Input2", "Input3", "Input4", "Input5", "Output"};
    // Each caption sits 16 pixels left of its fader, e.g. 44 against 60, and is 59 wide, so it
    // spans the 45-pixel fader.
    const int captionLefts[] = {44, 116, 192, 264, 340, 444};
    const int faderLefts[] = {60, 132, 208, 280, 356, 460};
    for (int i = 0; i < 6; ++i) {
        const QByteArray label = "MicNumberLabel(" + QByteArray::number(i) + ")";
        row(label.constData(), "label", {captionLefts[i], 72, 59, 20}, captions[i], "Calibri", 14.25, centre);
        const QByteArray fader = "Slider1(" + QByteArray::number(i) + ")";
        row(fader.constData(), "fader", {faderLefts[i], 96, 45, 265}, "", "", 0, 0);
    }
    row("Label8", "label", {232, 372, 73, 21}, "Control", "Calibri", 14.25, centre);
    row("Command7", "button", {200, 400, 61, 33}, "Local", "Calibri", 12, 0);
    row("Command6", "button", {272, 400, 61, 33}, "Remote", "Calibri", 12, 0);
    row("Command5", "button", {92, 464, 81, 33}, "Clear", "MS Sans Serif", 9.75, 0);
    row("Command4", "button", {312, 464, 81, 33}, "Clear", "MS Sans Serif", 9.75, 0);
    row("Command1", "button", {428, 468, 81, 33}, "Import File", "MS Sans Serif", 8.25, 0);
    row("Command2", "button", {520, 468, 81, 33}, "Send update to device", "MS Sans Serif", 8.25, 0);
    row("Text1", "text", {32, 516, 217, 39}, "0", "MS Sans Serif", 8.25, centre);
    row("Text2", "text", {268, 512, 191, 43}, "0", "MS Sans Serif", 8.25, centre);
    row("cmdScenes", "button", {520, 512, 81, 33}, "Scenes...", "MS Sans Serif", 8.25, 0);
    // The frame falls through to the last branch, which only checks that it cannot take focus.
    row("Shape(1)", "shape", {16, 60, 513, 305}, "", "", 0, 0);
}

void TestControllerWindow::control()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    QFETCH(QString, family);
    QFETCH(qreal, points);
    QFETCH(int, alignment);

    QWidget *widget = control(name);
    QVERIFY2(widget, qPrintable(name));
    QCOMPARE(widget->geometry(), geometry);
    QVERIFY(widget->isEnabled());
    QVERIFY(widget->isVisible());
    if (!family.isEmpty()) {
        QCOMPARE(widget->font().family(), family);
        QCOMPARE(widget->font().pointSizeF(), points);
    }
    if (kind == "label") {
        auto *label = qobject_cast<QLabel *>(widget);
        QVERIFY(label);
        QCOMPARE(label->text(), text);
        // Only the horizontal bits are compared, so vertical alignment is left free.
        QCOMPARE(int(label->alignment() & Qt::AlignHorizontal_Mask), alignment);
        QCOMPARE(label->focusPolicy(), Qt::NoFocus);
    } else if (kind == "text") {
        auto *box = qobject_cast<QLineEdit *>(widget);
        QVERIFY(box);
        QCOMPARE(box->text(), text);
        QCOMPARE(int(box->alignment() & Qt::AlignHorizontal_Mask), alignment);
        QVERIFY(box->hasFrame());
        QVERIFY(!box->isReadOnly());
    } else if (kind == "button") {
        auto *button = qobject_cast<QPushButton *>(widget);
        QVERIFY(button);
        QCOMPARE(button->text(), text);
    } else if (kind == "fader") {
        auto *fader = qobject_cast<Fader *>(widget);
        QVERIFY(fader);
        QCOMPARE(fader->orientation(), Qt::Vertical);
        QCOMPARE(fader->minimum(), 0);
        // The range 0 to 52 matches TopPosition to OffPosition. A page step of 5 is what
        // faderSteps relies on.
        QCOMPARE(fader->maximum(), 52);
        QCOMPARE(fader->singleStep(), 1);
        QCOMPARE(fader->pageStep(), 5);
        QCOMPARE(fader->tickPosition(), QSlider::NoTicks);
    } else {
        QCOMPARE(widget->focusPolicy(), Qt::NoFocus);
    }
}

void TestControllerWindow::scaleBoxes_data()
{
    QTest::addColumn<int>("element");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("alignment");

    // One scale row shared by all six faders: its top, its offset from the fader's left edge, the
    // box width and the element number of each fader's box.
    struct Mark
    {
        const char *text;
        int top, offset, width;
        int elements[6];
    };
    const Mark marks[] = {
        {"+12", 104, 24, 17, {9, 11, 21, 31, 41, 51}},  {"+6", 128, 24, 13, {0, 19, 29, 39, 49, 59}},
        {"0", 156, 28, 9, {1, 18, 28, 38, 48, 58}},     {"-6", 184, 25, 9, {6, 13, 23, 33, 43, 53}},
        {"-12", 212, 24, 16, {5, 14, 24, 34, 44, 54}},  {"-18", 240, 24, 13, {4, 15, 25, 35, 45, 55}},
        {"-24", 268, 24, 13, {3, 16, 26, 36, 46, 56}},  {"-30", 292, 24, 13, {2, 17, 27, 37, 47, 57}},
        {"-36+", 320, 24, 13, {7, 10, 20, 30, 40, 50}}, {"Off", 340, 24, 13, {8, 12, 22, 32, 42, 52}},
    };
    const int faderLefts[] = {60, 132, 208, 280, 356, 460};
    for (const Mark &mark : marks) {
        for (int fader = 0; fader < 6; ++fader) {
            const int element = mark.elements[fader];
            // Only the Off boxes are centred; every dB mark is left-aligned.
            const int alignment = QByteArray(mark.text) == "Off" ? Qt::AlignHCenter : Qt::AlignLeft;
            // Worked example: "+12" on fader 0 is Text3(9) at x 60 + 24 = 84, y 104, 17 wide and
            // 16 high.
            QTest::addRow("Text3(%d) %s", element, mark.text)
                << element << QRect(faderLefts[fader] + mark.offset, mark.top, mark.width, 16)
                << QString::fromLatin1(mark.text) << alignment;
        }
    }
}

void TestControllerWindow::scaleBoxes()
{
    QFETCH(int, element);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    QFETCH(int, alignment);

    auto *box = control<QLineEdit>(QStringLiteral("Text3(%1)").arg(element));
    QVERIFY(box);
    QCOMPARE(box->geometry(), geometry);
    QCOMPARE(box->text(), text);
    QCOMPARE(int(box->alignment() & Qt::AlignHorizontal_Mask), alignment);
    QVERIFY(!box->hasFrame());
    QVERIFY(!box->isReadOnly());
    QCOMPARE(box->font().family(), QStringLiteral("Arial Narrow"));
    QCOMPARE(box->font().pointSizeF(), 8.25);
    // The box's base colour is the button colour, so the frameless boxes blend into the face
    // behind them.
    QCOMPARE(box->palette().color(QPalette::Base), QApplication::palette().color(QPalette::Button));
}

void TestControllerWindow::windowItself()
{
    // The window itself carries the port box's object name. findChildren does not include the
    // object it is called on, so control() still finds the one box below.
    QCOMPARE(m_window->objectName(), QStringLiteral("txtPort"));
    QCOMPARE(m_window->windowTitle(), QStringLiteral(" VEK KLV640 Mixer Ethernet Controller"));
    // The title counts 37 characters, leading space included.
    QCOMPARE(m_window->windowTitle().size(), 37);
    QCOMPARE(m_window->size(), QSize(549, 442));
    QVERIFY(!m_window->windowIcon().isNull());
    // With no layout, every control keeps the fixed position checked in control().
    QVERIFY(!m_window->layout());
    QCOMPARE(m_window->printFont().family(), QStringLiteral("MT Extra"));
    QCOMPARE(m_window->printFont().pointSizeF(), 9.75);

    auto *port = control<QLineEdit>(QStringLiteral("txtPort"));
    QVERIFY(port);
    QCOMPARE(port, m_window->portField);
    QCOMPARE(port->text(), QStringLiteral("10001"));
    QVERIFY(port->isReadOnly());
    // The box is read-only, so typing leaves it unchanged.
    QTest::keyClicks(port, QStringLiteral("99"));
    QCOMPARE(port->text(), QStringLiteral("10001"));

    QCOMPARE(m_window->Timer1.interval(), 1000);
    QVERIFY(!m_window->Timer1.isActive());
    // The socket starts in state 0 and the one-second timer is not running until something starts
    // it.
    QCOMPARE(m_window->sockMain.state(), 0);

    // Alt+C presses Connect.
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QSignalSpy clicked(m_window->cmdConnect, &QAbstractButton::clicked);
    // Alt+C is sent to the host box, not the button, so the mnemonic has to work window-wide.
    QTest::keyClick(m_window->txtHost, Qt::Key_C, Qt::AltModifier);
    QTRY_COMPARE(clicked.count(), 1); // a mnemonic press animates the click
}

void TestControllerWindow::stacking()
{
    // The scale boxes are in front of the faders; labels and the frame behind everything.
    const QObjectList children = m_window->children();
    // children() lists siblings from bottom to top, so a higher index is painted in front.
    auto at = [&](const char *name) { return children.indexOf(control(QString::fromLatin1(name))); };
    // Every one of the 60 scale boxes sits above the last fader, and so above all six.
    for (int element = 0; element < 60; ++element)
        QVERIFY(children.indexOf(m_window->Text3[element]) > at("Slider1(5)"));
    for (const char *behind : {"Shape(1)", "IP", "Label1", "Label3", "MicNumberLabel(0)", "Label8"})
        QVERIFY2(at(behind) < at("txtHost") && at(behind) < at("Slider1(0)"), behind);
    // A scale box really covers its fader there: the top widget at its centre is the box.
    QWidget *box = m_window->Text3[8];
    QCOMPARE(m_window->childAt(box->geometry().center()), box);
}

void TestControllerWindow::keyboardOrder()
{
    QStringList expected = {"txtHost", "txtPort", "cmdConnect", "Command1", "Command2",
                            "Text1",   "Text2",   "Command4",   "Command5"};
    // Each fader is followed by a run of scale boxes: fader 0 by Text3(0) to Text3(19), then ten
    // boxes each for faders 1 to 4. Fader 5 gets none, because element is already 60 and its limit
    // is -1. That makes 9 + 6 + 60 + 3 = 78 entries, the last wrapping back to txtHost.
    int element = 0;
    const int lastBefore[] = {19, 29, 39, 49, 59, -1};
    for (int fader = 0; fader < 6; ++fader) {
        expected << QStringLiteral("Slider1(%1)").arg(fader);
        for (; element <= lastBefore[fader]; ++element)
            expected << QStringLiteral("Text3(%1)").arg(element);
    }
    expected << "Command6" << "Command7" << "txtHost";

    // Focus reaches the first control only after the window shows, hence the polling.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(m_window->txtHost));
    QStringList seen = {QApplication::focusWidget()->objectName()};
    // The first entry is already seen, so there are 77 Tab presses.
    for (qsizetype i = 1; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        seen << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(seen, expected);

    // Backtab from txtHost wraps back to the last control in the cycle.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("Command7"));
}

void TestControllerWindow::stateAfterLoad()
{
    // Every fader starts at the Off position.
    for (Fader *fader : m_window->Slider1)
        QCOMPARE(fader->position(), 52);
    const QPalette system = QApplication::palette();
    QCOMPARE(m_window->Command6->palette().color(QPalette::Button), system.color(QPalette::Button));
    QCOMPARE(m_window->Command7->palette().color(QPalette::Button), system.color(QPalette::Button));
    QVERIFY(m_window->Command7->palette().color(QPalette::Button) != system.color(QPalette::Highlight));
    QVERIFY(!m_window->session().shown().mode());
    QCOMPARE(m_window->Label3->text(), QStringLiteral("Not Connected"));
    QCOMPARE(m_window->Label1->text(), QStringLiteral("Status"));
    QCOMPARE(m_window->Text1->text(), QStringLiteral("0"));
    QCOMPARE(m_window->Text2->text(), QStringLiteral("0"));
    QVERIFY(m_window->state().readyToSend());
    QVERIFY(!m_window->state().updating());
    QVERIFY(m_window->state().rxBuffer().empty());
    QVERIFY(!m_window->Timer1.isActive());
    // The bottom end of a fader at 52 is beside its "Off" box.
    QWidget *fader = m_window->Slider1[0];
    // A QRect's bottom() is inclusive: 96 + 265 - 1 = 360, which is below the Off box's top at
    // 340.
    QVERIFY(fader->geometry().bottom() > m_window->Text3[8]->geometry().top());
}

void TestControllerWindow::faderSteps()
{
    Fader *fader = m_window->Slider1[2];
    fader->setFocus();
    // Up moves toward the top, so the position falls: 52 goes to 51, PageUp makes it 46, Home 0,
    // Down 1 and PageDown 6. That is five moves and so five prompts.
    QTest::keyClick(fader, Qt::Key_Up);
    QCOMPARE(fader->position(), 51);
    QTest::keyClick(fader, Qt::Key_PageUp);
    QCOMPARE(fader->position(), 46);
    QTest::keyClick(fader, Qt::Key_Home);
    QCOMPARE(fader->position(), 0);
    QTest::keyClick(fader, Qt::Key_Down);
    QCOMPARE(fader->position(), 1);
    QTest::keyClick(fader, Qt::Key_PageDown);
    QCOMPARE(fader->position(), 6);
    // Not connected: each move asks the operator to connect.
    QCOMPARE(m_prompts.messages, QStringList(5, QStringLiteral("Please Connect")));
    m_prompts.messages.clear();
}

void TestControllerWindow::onlyOperatorMovesScroll()
{
    Fader *fader = m_window->Slider1[3];
    QSignalSpy scrolled(fader, &Fader::scrolled);
    // A position set by code emits no scroll; only the operator's moves do.
    fader->setPosition(10);
    QCOMPARE(fader->position(), 10);
    QCOMPARE(scrolled.count(), 0);

    fader->setFocus();
    QTest::keyClick(fader, Qt::Key_Down);
    QCOMPARE(scrolled.count(), 1);
    // The argument is the fader's index 3, not its new position 11.
    QCOMPARE(scrolled.at(0).at(0).toInt(), 3);

    // The operator drags the thumb: every step of the drag is a scroll.
    fader->setPosition(52);
    scrolled.clear();
    const QPoint thumb(11, fader->height() - 8); // the thumb sits in the channel on the left
    QTest::mousePress(fader, Qt::LeftButton, {}, thumb);
    QTest::mouseMove(fader, thumb - QPoint(0, 60));
    QTest::mouseRelease(fader, Qt::LeftButton, {}, thumb - QPoint(0, 60));
    QVERIFY(scrolled.count() >= 1);
    QVERIFY(fader->position() < 52);
    // Not connected: each move asks the operator to connect.
    QCOMPARE(m_prompts.messages, QStringList(1 + scrolled.count(), QStringLiteral("Please Connect")));
    m_prompts.messages.clear();
}

void TestControllerWindow::resizeMovesNothing()
{
    const QRect connect = m_window->cmdConnect->geometry();
    const QRect send = m_window->Command2->geometry();
    // 601 by 555 is just enough room: Send's right edge is 520 + 81 - 1 = 600 and Text1's bottom
    // is 516 + 39 - 1 = 554. The controls do not move to fit.
    m_window->resize(601, 555);
    QCOMPARE(m_window->cmdConnect->geometry(), connect);
    QCOMPARE(m_window->Command2->geometry(), send);
    QVERIFY(m_window->rect().contains(send));
    QVERIFY(m_window->rect().contains(m_window->Text1->geometry()));
    m_window->resize(549, 442);
    // Back at 549 wide, Send's right edge at 600 lies outside the window again.
    QVERIFY(!m_window->rect().contains(send));
}

void TestControllerWindow::printedLinesMoveDown()
{
    // Printing starts at the top-left corner. Each line moves the position down by one line
    // height, so the third line starts at twice the second's y.
    QCOMPARE(m_window->textPosition(), QPoint(0, 0));
    m_window->printLine("VEK Systems Vexlo2 1234567");
    const QPoint second = m_window->textPosition();
    QCOMPARE(second.x(), 0);
    QVERIFY(second.y() > 0);
    // A line of raw bytes, a null among them, still moves down exactly one line.
    m_window->printLine(QByteArray("\x00\xff", 2));
    QCOMPARE(m_window->textPosition(), QPoint(0, 2 * second.y()));
}

QTEST_MAIN(TestControllerWindow)
#include "tst_controllerwindow.moc"
