// A press on a fader of the real window, held while a message box opens: the box takes the
// mouse, so the operator's release never reaches the fader. The press ends with the box.
#include "tests/support/mixerrig.h"

#include "app/fader.h"
#include "tests/support/timerorder.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QTest>

namespace {

const char *const LocalUnitAddress = "127.0.0.40";
const char *const RemoteUnitAddress = "127.0.0.41";

// Every fader at position 12 (0 dB), the unit in Local or Remote control.
const QByteArray LocalDump = "dABC<<<<<<0";
const QByteArray RemoteDump = "dABC<<<<<<1";

// Long enough for the slider's repeat (a first delay, then steady steps) to have moved again.
constexpr std::chrono::milliseconds Quiet{1000};

} // namespace

class TestFaderPress : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void promptDuringPressEndsIt_data();
    void promptDuringPressEndsIt();
};

void TestFaderPress::initTestCase() { QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion"))); }

void TestFaderPress::promptDuringPressEndsIt_data()
{
    QTest::addColumn<bool>("connected");
    QTest::addColumn<int>("fromThumb"); // a click so far below (above, if negative) the thumb; 0: a drag
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("afterTheBox"); // -1: anywhere above the start

    // A click in the strip moves one large step before the box.
    QTest::newRow("Local, click below the thumb") << true << 30 << MixerRig::LocalRefusal << 12 << 17;
    QTest::newRow("not connected, click above the thumb") << false << -30 << MixerRig::PleaseConnect << 52 << 47;
    // A drag moves the thumb towards the pointer before the box.
    QTest::newRow("Local, dragging the thumb") << true << 0 << MixerRig::LocalRefusal << 12 << -1;
    QTest::newRow("not connected, dragging the thumb") << false << 0 << MixerRig::PleaseConnect << 52 << -1;
}

void TestFaderPress::promptDuringPressEndsIt()
{
    QFETCH(bool, connected);
    QFETCH(int, fromThumb);
    QFETCH(QString, message);
    QFETCH(int, start);
    QFETCH(int, afterTheBox);

    MixerRig rig(LocalUnitAddress);
    QVERIFY(QTest::qWaitForWindowActive(&rig.window));
    if (connected) {
        QVERIFY(rig.connectUnit(LocalDump));
        QCOMPARE(rig.shownMode(), QStringLiteral("Local"));
    }
    Fader *fader = rig.fader(0);
    QCOMPARE(fader->position(), start);
    QWindow *window = rig.window.windowHandle();
    const auto inWindow = [&](QPoint onFader) { return fader->mapTo(&rig.window, onFader); };

    // The operator lets go while the box is up: the release goes to the box's side, not to
    // the fader. Then OK.
    QPoint pointer;
    rig.showMessagesModally([&](const QString &) { QTest::mouseRelease(window, Qt::LeftButton, {}, pointer); });
    QSignalSpy moved(fader, &QSlider::valueChanged);

    const QRect thumb = fader->thumbRect();
    if (fromThumb == 0) {
        pointer = inWindow(thumb.center());
        QTest::mousePress(window, Qt::LeftButton, {}, pointer);
        QVERIFY(fader->isSliderDown());
        pointer = inWindow(thumb.center() - QPoint(0, 40));
        QTest::mouseMove(window, pointer);
    } else {
        pointer = inWindow(QPoint(2, fromThumb > 0 ? thumb.bottom() + fromThumb : thumb.top() + fromThumb));
        QTest::mousePress(window, Qt::LeftButton, {}, pointer);
    }

    // One move, one box, and the press is over.
    QCOMPARE(rig.prompts.messages, QStringList{message});
    QCOMPARE(moved.count(), 1);
    const int moveTo = moved.at(0).at(0).toInt();
    if (afterTheBox >= 0)
        QCOMPARE(moveTo, afterTheBox);
    else
        QVERIFY(moveTo < start);
    // The refused move keeps its place and text.
    QCOMPARE(fader->position(), moveTo);
    QCOMPARE(fader->text(), moveTo == 52 ? QStringLiteral("Off") : QString::number(12 - moveTo));
    QVERIFY(!fader->isSliderDown());
    const qsizetype moves = moved.count();
    QVERIFY(letTimersFallDue(Quiet));
    QCOMPARE(moved.count(), moves);
    QCOMPARE(rig.prompts.messages, QStringList{message});

    // A unit in Remote control, connected later, is sent nothing the operator did not set.
    FakeUnit remote(QHostAddress(QString::fromLatin1(RemoteUnitAddress)));
    QVERIFY(remote.listen());
    rig.pressConnect(remote.address().toString());
    QCOMPARE(rig.window.Label3->text(), QStringLiteral("Connected"));
    QVERIFY(remote.waitForReceived("dump\r\n"));
    remote.send(RemoteDump);
    QTRY_COMPARE(rig.shownMode(), QStringLiteral("Remote"));
    QCOMPARE(fader->position(), 12);
    QVERIFY(letTimersFallDue(Quiet));
    QCOMPARE(remote.receivedUpToMarker(rig.window.sockMain), QByteArray("dump\r\n"));
    QCOMPARE(fader->position(), 12);
    QCOMPARE(rig.prompts.messages, QStringList{message});
}

QTEST_MAIN(TestFaderPress)
#include "tst_faderpress.moc"
