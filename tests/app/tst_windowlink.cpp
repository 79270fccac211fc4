// The window bound to its unit's session, as the operator sees it: the status caption through a
// connect, a failed one and a lost link, the fader texts, the mode buttons' colours, the sent
// and reply displays and their Clear buttons, the faders' enabled state and the message boxes.
// What the session does on the wire is tested without a window, in tests/link.
#include "tests/support/mixerrig.h"

#include "app/fader.h"
#include "tests/support/updatefiles.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// Loopback address each rig is built with; its fake unit listens here once listen() is called, and
// connectUnit and pressConnect reach it here unless given another address.
const char *const UnitAddress = "127.0.0.34";
// Nothing ever listens here.
const char *const SilentAddress = "127.0.0.35";

// Every fader at position 20 ("D"), Remote or Local.
const QByteArray RemoteDump = "dABCDDDDDD1";
// The two dumps differ only in their last character, which sets the mode the buttons show; the
// reply display shows a dump from its fifth character on, so RemoteDump reads "DDDDDD1" there.
const QByteArray LocalDump = "dABCDDDDDD0";

} // namespace

// Each slot builds its own MixerRig, so no window, socket or prompt record carries over from one
// test to the next.
class TestWindowLink : public QObject
{
    Q_OBJECT

private slots:
    // Checks the caption through a good connect, that connecting re-enables a fader disabled
    // beforehand, and that the dump request and its reply reach the faders and displays.
    void connectCaptionsAndControls();
    void failedConnectWithAMoveInsideTheWait();
    void lostLinkCaptionAndControls();
    void levelCommandTexts_data();
    void levelCommandTexts();
    void keysWhileBusy();
    void repliesLeaveTheFaderTexts_data();
    void repliesLeaveTheFaderTexts();
    void localRefusal();
    void paletteChangeKeepsTheMode();
    void linkDownLeavesTheControls();
    void clearButtons_data();
    void clearButtons();
    void updateThroughTheButtons();
};

// Samples the caption every 5 ms while pressConnect waits; the timer can only fire if that wait
// runs the event loop, which the non-empty check proves.
void TestWindowLink::connectCaptionsAndControls()
{
    MixerRig rig(UnitAddress);
    QVERIFY(rig.unit.listen());
    rig.fader(3)->setEnabled(false);
    QStringList captions;
    QTimer sampler;
    sampler.setInterval(5);
    // The timer's context object is the sampler itself, so the lambda stops with it and never
    // reads a destroyed window.
    connect(&sampler, &QTimer::timeout, &sampler, [&] { captions << rig.window.Label3->text(); });
    sampler.start();
    rig.pressConnect();
    sampler.stop();

    // "Connecting" all through the wait, then "Connected", every fader enabled.
    QVERIFY(!captions.isEmpty());
    QCOMPARE(captions, QStringList(captions.size(), QStringLiteral("Connecting")));
    QCOMPARE(rig.window.Label3->text(), QStringLiteral("Connected"));
    for (const Fader *fader : rig.window.Slider1)
        QVERIFY(fader->isEnabled());

    // The window asks for a dump by itself once connected; the delivered reply sets every position
    // at once.
    QVERIFY(rig.unit.waitForReceived("dump\r\n"));
    QVERIFY(rig.deliver("dABC0<AZdd1"));
    QCOMPARE(rig.positions(), (QList<int>{0, 12, 17, 42, 52, 52}));
    QCOMPARE(rig.shownMode(), QStringLiteral("Remote"));
    // The reply display drops the first four characters of the dump reply, and the sent display
    // reads "0" rather than the dump command.
    QCOMPARE(rig.window.Text2->text(), QStringLiteral("0<AZdd1"));
    QCOMPARE(rig.window.Text1->text(), QStringLiteral("0"));
    QCOMPARE(rig.prompts.messages, QStringList());
}

// Interval 0 fires on each pass of the event loop, so the move lands in the first pass that shows
// "Connecting"; the timer stops itself so the move happens once.
void TestWindowLink::failedConnectWithAMoveInsideTheWait()
{
    MixerRig rig(UnitAddress);
    QString label3AtTheMessage;
    rig.prompts.onMessage = [&](const QString &) { label3AtTheMessage = rig.window.Label3->text(); };
    // The operator moves a fader once the wait shows, while it goes on.
    QTimer sampler;
    sampler.setInterval(0);
    connect(&sampler, &QTimer::timeout, &sampler, [&] {
        if (rig.window.Label3->text() == u"Connecting") {
            sampler.stop();
            rig.move(2, 40);
        }
    });
    sampler.start();

    // Nothing listens at SilentAddress, so the connect fails after its wait.
    rig.pressConnect(QString::fromLatin1(SilentAddress));

    // Only one message is raised in all: the move inside the wait adds none of its own, yet its
    // fader text still updates, 12 - 40 = -28.
    QCOMPARE(rig.prompts.messages, QStringList{MixerRig::PleaseConnect});
    // The message box opens while the caption still reads "Connecting"; "Not connected" only
    // follows once it is closed.
    QCOMPARE(label3AtTheMessage, QStringLiteral("Connecting"));
    QCOMPARE(rig.fader(2)->text(), QStringLiteral("-28"));
    QCOMPARE(rig.window.Label3->text(), QStringLiteral("Not connected"));
}

// With an Expiring rig, clicking the Remote button sends s=1 and the test waits until the LostLink
// message is raised.
void TestWindowLink::lostLinkCaptionAndControls()
{
    MixerRig rig(UnitAddress, MixerRig::Expiring);
    QVERIFY(rig.connectUnit(RemoteDump));
    QString label3AtTheMessage;
    rig.prompts.onMessage = [&](const QString &) { label3AtTheMessage = rig.window.Label3->text(); };

    rig.window.Command6->click();
    QVERIFY(rig.unit.waitForReceived("s=1\r\n"));
    QTRY_COMPARE(rig.prompts.messages, QStringList{MixerRig::LostLink});
    // After a lost link the caption is "Not Connected" with a capital C, unlike the "Not
    // connected" of a failed connect.
    QCOMPARE(label3AtTheMessage, QStringLiteral("Not Connected"));
    QCOMPARE(rig.window.Label3->text(), QStringLiteral("Not Connected"));
    // The colours stay as asked for; the faders stay enabled and lead to "Please Connect".
    QCOMPARE(rig.shownMode(), QStringLiteral("Remote"));
    rig.move(0, 7);
    QVERIFY(rig.fader(0)->isEnabled());
    QCOMPARE(rig.prompts.messages, (QStringList{MixerRig::LostLink, MixerRig::PleaseConnect}));
}

// A fader's text is 12 minus its position, so 0 gives "12", 13 gives "-1" and 51 gives "-39"; only
// the output fader, at 52, reads "Off". The command names the fader by index + 1 and the position
// as given.
void TestWindowLink::levelCommandTexts_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("position");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("input 1 to the top") << 0 << 0 << QByteArray("m1=0\r\n") << "12";
    QTest::newRow("input 2 to 0 dB") << 1 << 12 << QByteArray("m2=12\r\n") << "0";
    QTest::newRow("input 3 one digit") << 2 << 5 << QByteArray("m3=5\r\n") << "7";
    QTest::newRow("input 4 to -1") << 3 << 13 << QByteArray("m4=13\r\n") << "-1";
    QTest::newRow("input 5 to -39") << 4 << 51 << QByteArray("m5=51\r\n") << "-39";
    QTest::newRow("output off") << 5 << 52 << QByteArray("m6=52\r\n") << "Off";
}

// Sending a command empties the reply display, and the next reply fills it without touching the
// sent display.
void TestWindowLink::levelCommandTexts()
{
    QFETCH(int, index);
    QFETCH(int, position);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    MixerRig rig(UnitAddress);
    QVERIFY(rig.connectUnit(RemoteDump));
    QCOMPARE(rig.window.Text2->text(), QStringLiteral("DDDDDD1"));

    rig.move(index, position);

    QCOMPARE(rig.fader(index)->text(), text);
    QVERIFY(rig.unit.waitForReceived(bytes));
    QCOMPARE(rig.window.Text1->text(), QString::fromLatin1(bytes));
    QCOMPARE(rig.window.Text2->text(), QString());
    QVERIFY(rig.deliver("X"));
    QCOMPARE(rig.window.Text2->text(), QStringLiteral("X"));
    QCOMPARE(rig.window.Text1->text(), QString::fromLatin1(bytes));
    QCOMPARE(rig.prompts.messages, QStringList());
}

// Without a dump the mode shows "unknown". Key_Up makes the first command, m2=51 ("-39"); while it
// waits for its reply, PageUp moves five positions to 46 ("-34") and only the text changes.
void TestWindowLink::keysWhileBusy()
{
    MixerRig rig(UnitAddress);
    QVERIFY(rig.connectUnit());
    QCOMPARE(rig.shownMode(), QStringLiteral("unknown"));

    Fader *fader = rig.fader(1);
    fader->setFocus();
    QTest::keyClick(fader, Qt::Key_Up);
    QVERIFY(rig.unit.waitForReceived("m2=51\r\n"));
    QCOMPARE(fader->text(), QStringLiteral("-39"));

    // Busy: the keys and moves change only the fader texts, the click not the colours.
    QTest::keyClick(fader, Qt::Key_PageUp);
    QCOMPARE(fader->text(), QStringLiteral("-34"));
    rig.move(4, 30);
    QCOMPARE(rig.fader(4)->text(), QStringLiteral("-18"));
    // The mode button click is ignored while a command is outstanding, so the colours stay
    // "unknown".
    rig.window.Command6->click();
    QCOMPARE(rig.shownMode(), QStringLiteral("unknown"));

    // The held-back key press goes out, as the display shows.
    QVERIFY(rig.deliver("X"));
    QVERIFY(rig.unit.waitForReceived("m2=46\r\n"));
    QCOMPARE(rig.window.Text1->text(), QStringLiteral("m2=46\r\n"));
    QCOMPARE(rig.window.Text2->text(), QString());
    QCOMPARE(rig.prompts.messages, QStringList());
}

// Replies from the unit: a dump sets all six positions and, by its last character, the mode; s=1
// and s=0 set only the mode, leaving RemoteDump's positions at 20.
void TestWindowLink::repliesLeaveTheFaderTexts_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QList<int>>("positions");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("text2");
    QTest::newRow("dump") << QByteArray("dxyz0<AZdd0") << QList<int>{0, 12, 17, 42, 52, 52} << "Local" << "0<AZdd0";
    QTest::newRow("s=1") << QByteArray("s=1") << QList<int>(6, 20) << "Remote" << "s=1";
    QTest::newRow("s=0") << QByteArray("s=0") << QList<int>(6, 20) << "Local" << "s=0";
}

// Faders moved by a reply keep an empty text; only operator moves write a level text.
void TestWindowLink::repliesLeaveTheFaderTexts()
{
    QFETCH(QByteArray, reply);
    QFETCH(QList<int>, positions);
    QFETCH(QString, mode);
    QFETCH(QString, text2);
    MixerRig rig(UnitAddress);
    QVERIFY(rig.connectUnit(RemoteDump));

    QVERIFY(rig.deliver(reply));

    QCOMPARE(rig.positions(), positions);
    QCOMPARE(rig.shownMode(), mode);
    QCOMPARE(rig.window.Text2->text(), text2);
    // Positions set from the unit leave the fader texts alone.
    for (const Fader *fader : rig.window.Slider1)
        QCOMPARE(fader->text(), QString());
}

// In Local mode a move raises LocalRefusal, yet the fader keeps the refused position 0 and its
// text "12".
void TestWindowLink::localRefusal()
{
    MixerRig rig(UnitAddress);
    QVERIFY(rig.connectUnit(LocalDump));
    QCOMPARE(rig.shownMode(), QStringLiteral("Local"));

    rig.move(3, 0);
    QCOMPARE(rig.prompts.messages, QStringList{MixerRig::LocalRefusal});
    QCOMPARE(rig.fader(3)->position(), 0);
    QCOMPARE(rig.fader(3)->text(), QStringLiteral("12"));
    QCOMPARE(rig.shownMode(), QStringLiteral("Local"));
}

// The mode colours follow the application palette: the active button takes Highlight and the other
// Button, so a theme change repaints them without losing the mode.
void TestWindowLink::paletteChangeKeepsTheMode()
{
    MixerRig rig(UnitAddress);
    QVERIFY(rig.connectUnit(LocalDump));
    QCOMPARE(rig.shownMode(), QStringLiteral("Local"));
    const QPalette before = QApplication::palette();

    // The desktop switches to a dark theme while the program runs.
    QPalette dark = before;
    dark.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::ButtonText, Qt::white);
    dark.setColor(QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
    dark.setColor(QPalette::HighlightedText, Qt::black);
    QApplication::setPalette(dark);
    // The scope guard puts the palette back even when a QCOMPARE below returns early, so later
    // tests see the original colours.
    const auto restore = qScopeGuard([&] { QApplication::setPalette(before); });

    QCOMPARE(rig.window.Command7->palette().color(QPalette::Button), dark.color(QPalette::Highlight));
    QCOMPARE(rig.window.Command6->palette().color(QPalette::Button), dark.color(QPalette::Button));
    QCOMPARE(rig.shownMode(), QStringLiteral("Local"));

    rig.move(2, 30);
    QCOMPARE(rig.prompts.messages, QStringList{MixerRig::LocalRefusal});
    // The refused move sent nothing, and readyToSend stays true because no command was left
    // waiting.
    QCOMPARE(rig.unit.receivedUpToMarker(rig.window.sockMain), QByteArray());
    QVERIFY(rig.window.state().readyToSend());
}

// After the unit drops the link, a fader move and a mode click each raise PleaseConnect and change
// neither the mode, the caption nor the sent display; the fader text still follows the move, 12 -
// 12 = 0.
void TestWindowLink::linkDownLeavesTheControls()
{
    MixerRig rig(UnitAddress);
    QVERIFY(rig.connectUnit(LocalDump));
    rig.unit.dropConnection();
    // QTRY_VERIFY spins the event loop until the socket notices the drop.
    QTRY_VERIFY(rig.window.sockMain.state() != ClientSocket::Connected);
    const QString label3Before = rig.window.Label3->text();

    rig.move(5, 12);
    rig.window.Command7->click();

    QCOMPARE(rig.prompts.messages, (QStringList{MixerRig::PleaseConnect, MixerRig::PleaseConnect}));
    QCOMPARE(rig.shownMode(), QStringLiteral("Local"));
    QCOMPARE(rig.window.Label3->text(), label3Before);
    QCOMPARE(rig.window.Text1->text(), QStringLiteral("0"));
    QCOMPARE(rig.fader(5)->text(), QStringLiteral("0"));
}

void TestWindowLink::clearButtons_data()
{
    QTest::addColumn<bool>("outstanding");
    QTest::newRow("connected") << false;
    QTest::newRow("command outstanding") << true;
}

// Command4 clears only the reply display and Command5 only the sent display; neither forgets an
// outstanding command, so readyToSend stays false in that row.
void TestWindowLink::clearButtons()
{
    QFETCH(bool, outstanding);
    MixerRig rig(UnitAddress);
    QVERIFY(rig.connectUnit(RemoteDump));
    if (outstanding) {
        rig.move(1, 2);
        QVERIFY(rig.unit.waitForReceived("m2=2\r\n"));
    }
    const QString text1 = rig.window.Text1->text();

    rig.window.Command4->click();
    QCOMPARE(rig.window.Text2->text(), QString());
    QCOMPARE(rig.window.Text1->text(), text1);
    rig.window.Command5->click();
    QCOMPARE(rig.window.Text1->text(), QString());
    QCOMPARE(rig.window.state().readyToSend(), !outstanding);

    // The next command shows again.
    if (outstanding)
        QVERIFY(rig.deliver("X"));
    rig.move(1, 3);
    QVERIFY(rig.unit.waitForReceived("m2=3\r\n"));
    QCOMPARE(rig.window.Text1->text(), QStringLiteral("m2=3\r\n"));
    QCOMPARE(rig.prompts.messages, QStringList());
}

// Imports a written update file through Command1, then sends it through Command2, first
// unconnected, then connected.
void TestWindowLink::updateThroughTheButtons()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("update.vxu"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write(updatefiles::updateFileOf(3)) > 0);
    file.close();
    MixerRig rig(UnitAddress);
    QCOMPARE(rig.window.Label1->text(), QStringLiteral("Status"));
    const QPoint printAt = rig.window.textPosition();

    // Import File: the dialog starts in the program's Data folder; the verdict shows, the header
    // line is printed one line down.
    rig.prompts.answerNextOpenWith(path);
    rig.window.Command1->click();
    QCOMPARE(rig.prompts.openRequests.size(), 1);
    // Both paths go through fromNativeSeparators and cleanPath, so separators and doubled or
    // trailing slashes do not matter.
    QCOMPARE(QDir::cleanPath(QDir::fromNativeSeparators(rig.prompts.openRequests.first().initialDirectory)),
             QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/Data")));
    QCOMPARE(rig.window.Label1->text(), QStringLiteral("Update imported ok"));
    QVERIFY(rig.window.Label1->isVisibleTo(&rig.window));
    // Printing the header moves the print position down by exactly one line spacing of the print
    // font.
    QCOMPARE(rig.window.textPosition(),
             printAt + QPoint(0, QFontMetrics(rig.window.printFont()).lineSpacing()));

    // Send update to device: not connected, then connected.
    rig.window.Command2->click();
    QCOMPARE(rig.window.Label3->text(), QStringLiteral("Not connected to host"));
    QVERIFY(rig.connectUnit(RemoteDump));
    rig.window.Command2->click();
    QCOMPARE(rig.window.Label3->text(), QStringLiteral("Sending Data"));
    // 26 * 4: four frames of 26 bytes each, the frame size the ctl summary counts too.
    QVERIFY(rig.unit.waitForReceivedSize(26 * 4));
    QCOMPARE(rig.prompts.messages, QStringList());
}

QTEST_MAIN(TestWindowLink)
#include "tst_windowlink.moc"
