// klv640d's web remote in a real browser: headless Chromium sessions on the page klv640d serves,
// the units klv640-sim processes. What each unit reports shows on the page; faders dragged by
// their caps (mouse and touch) and stepped with keys, mode buttons and scene buttons reach the
// units, checked at the units' own logs, while taps and swipes elsewhere on a fader do not; a
// unit in Local has its faders disabled; two sessions stay in step; a session without the operator token changes nothing; a unit
// and the link to the service going and coming back; screenshots at a phone's and a desktop's
// size, light and dark, that must show the strips and differ by theme.
#include "tests/daemon/daemonprocess.h"
#include "tests/sim/simprocess.h"
#include "tests/support/finishedprocess.h"
#include "tests/web/chromedriver.h"
#include "tests/web/remotepage.h"
#include "tests/web/unitlog.h"
#include "tests/web/websession.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTime>
#include <QTest>

#include <memory>

#include <signal.h>

namespace {

const QByteArray Token = "web-rem0te-operat0r-t0ken";
const QString StageLeft = QStringLiteral("Stage left");
const QString StageRight = QStringLiteral("Stage right");
const QString Desk = QStringLiteral("Desk"); // nothing answers at its address
const QString ServiceAddress = QStringLiteral("127.0.3.10");
const QSize Desktop(1280, 800);
const QSize Phone(360, 740);
const QSize TouchPhone(390, 844); // held upright and worked by a finger

// Channel 1 at the top and 6 at Off, for the keys' edge cases.
const UnitState LeftStart{{0, 18, 24, 30, 36, 52}, QStringLiteral("remote")};
const UnitState RightStart{{12, 14, 40, 44, 50, 6}, QStringLiteral("local")};
const UnitState Intro{{20, 21, 22, 23, 24, 10}, QStringLiteral("remote")};
const UnitState ActOne{{40, 30, 5, 45, 15, 12}, QStringLiteral("remote")};

QString levelsJson(const UnitState &state)
{
    QStringList levels;
    for (const int position : state.levels)
        levels << QString::number(position);
    return u'[' + levels.join(QStringLiteral(", ")) + u']';
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size()
        && file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

// Steps the fader: Up and Right one position louder, Down and Left one quieter, none past an end.
int stepped(int position, const QString &key)
{
    const bool louder = key == WebKey::ArrowUp || key == WebKey::ArrowRight;
    return qBound(0, position + (louder ? -1 : 1), 52);
}

// Some channel whose fader is near the middle, so that both ends of its track are far from its cap.
int middleChannel(const UnitState &state)
{
    int best = 1;
    for (int channel = 2; channel <= 6; ++channel) {
        if (qAbs(state.level(channel) - 26) < qAbs(state.level(best) - 26))
            best = channel;
    }
    return best;
}

// The mouse's button or a finger, pressed on an element, moved and let go alike.
struct Pointer
{
    WebSession &session;
    bool touch;

    bool down(const QString &element, QPoint offsetFromCentre)
    {
        return touch ? session.touchStart(element, offsetFromCentre) : session.pointerDown(element, offsetFromCentre);
    }
    bool moveBy(QPoint delta) { return touch ? session.touchMoveBy(delta) : session.pointerMoveBy(delta); }
    bool up() { return touch ? session.touchEnd() : session.pointerUp(); }
};

} // namespace

class TestWebRemote : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void showsEveryUnitAsReported();
    void tapOffTheCapSendsNothing_data();
    void tapOffTheCapSendsNothing();
    void swipeFromTheTrackScrolls_data();
    void swipeFromTheTrackScrolls();
    void localUnitHasItsFadersDisabled();
    void arrowKeysSendLevels_data();
    void arrowKeysSendLevels();
    void dragSendsLevels_data();
    void dragSendsLevels();
    void modeFromTheUnitAndFromThePage();
    void twoSessionsStayInStep();
    void readOnlySessionChangesNothing();
    void unitStoppedGreysAndReturns();
    void linkToTheServiceLostAndBack_data();
    void linkToTheServiceLostAndBack();
    void recallAndCuesFromThePage();
    void fitsTheWidth_data();
    void fitsTheWidth();
    void screenshots_data();
    void screenshots();
    void cleanupTestCase();

private:
    UnitState left() const { return unitStateFromLog(m_left->log(), m_leftStart); }
    UnitState right() const { return unitStateFromLog(m_right->log(), m_rightStart); }
    bool startService();
    std::unique_ptr<WebSession> openOperator();
    bool useAs(WebSession &session, bool touch);
    QString stepAnotherFader(RemotePage &page, int besides);

    QTemporaryDir m_dir;
    std::unique_ptr<SimProcess> m_left;
    std::unique_ptr<SimProcess> m_right;
    UnitState m_leftStart = LeftStart;
    UnitState m_rightStart = RightStart;
    QStringList m_serviceArguments;
    DaemonProcess m_service;
    ChromeDriver m_driver;
    // Two operators' sessions (A, B) on a desktop's window.
    std::unique_ptr<WebSession> m_a;
    std::unique_ptr<WebSession> m_b;
};

bool TestWebRemote::startService()
{
    const bool started = m_service.start(m_serviceArguments);
    if (!started)
        qWarning("klv640d did not start: %s", m_service.log().constData());
    return started;
}

std::unique_ptr<WebSession> TestWebRemote::openOperator()
{
    std::unique_ptr<WebSession> session = m_driver.openSession(Desktop);
    if (!session) {
        qWarning("no browser: %s", qPrintable(m_driver.error()));
        return nullptr;
    }
    RemotePage page(*session);
    if (!page.open(m_service.url()) || !page.useToken(QString::fromLatin1(Token))
        || !QTest::qWaitFor([&] { return page.role() == QStringLiteral("Operating"); }, 5000)) {
        qWarning("the page did not open as an operator's: %s (role \"%s\")", qPrintable(page.error()), qPrintable(page.role()));
        return nullptr;
    }
    return session;
}

// A phone's viewport and touch screen, or the desktop's window and mouse.
bool TestWebRemote::useAs(WebSession &session, bool touch)
{
    const bool done = touch ? session.emulatePhone(TouchPhone) : session.setViewportSize(Desktop);
    if (!done)
        qWarning("the window did not change: %s", qPrintable(session.error()));
    return done;
}

// A key press on another fader of Stage left, whose command marks the end of whatever the page
// sent before it; the command expected, empty when the key could not be pressed.
QString TestWebRemote::stepAnotherFader(RemotePage &page, int besides)
{
    const int channel = besides == 1 ? 2 : 1;
    const int from = left().level(channel);
    const QString key = from < 52 ? WebKey::ArrowDown : WebKey::ArrowUp;
    const QString fader = page.fader(StageLeft, channel);
    if (fader.isEmpty() || page.session().script(QStringLiteral("arguments[0].focus();"), {WebSession::elementArgument(fader)}).isUndefined()
        || !page.session().pressKeys({key}))
        return QString();
    return QStringLiteral("m%1=%2").arg(channel).arg(stepped(from, key));
}

void TestWebRemote::initTestCase()
{
    if (const QString missing = ChromeDriver::missing(); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    QVERIFY(m_dir.isValid());
    m_left = std::make_unique<SimProcess>(QHostAddress(QStringLiteral("127.0.3.1")));
    m_right = std::make_unique<SimProcess>(QHostAddress(QStringLiteral("127.0.3.2")));
    QVERIFY(m_left->start(simSwitches(LeftStart) << QStringLiteral("--pause") << QStringLiteral("0")));
    QVERIFY(m_right->start(simSwitches(RightStart) << QStringLiteral("--pause") << QStringLiteral("0")));

    const QString show = m_dir.filePath(QStringLiteral("show.json"));
    QVERIFY(writeFile(show, QStringLiteral(R"({"format": "klv640-show", "version": 1,
 "units": [{"name": "Stage left", "host": "%1"}, {"name": "Stage right", "host": "%2"}, {"name": "Desk", "host": "127.0.3.3"}],
 "scenes": [{"name": "Intro", "fade": 0, "units": {"Stage left": {"levels": %3, "mode": "remote"}}},
            {"name": "Act 1", "fade": 0.5, "units": {"Stage left": {"levels": %4, "mode": "remote"}}}],
 "cues": ["Act 1", "Intro"]})")
                                    .arg(m_left->address().toString(), m_right->address().toString(), levelsJson(Intro),
                                         levelsJson(ActOne))
                                    .toUtf8()));
    const QString token = m_dir.filePath(QStringLiteral("token"));
    QVERIFY(writeFile(token, Token + '\n'));
    m_serviceArguments = {QStringLiteral("--show"), show, QStringLiteral("--listen"), ServiceAddress,
                          QStringLiteral("--token-file"), token, QStringLiteral("--timeout"), QStringLiteral("1000")};
    QVERIFY(startService());

    QVERIFY2(m_driver.start(), qPrintable(m_driver.error()));
    m_a = openOperator();
    QVERIFY(m_a);
    m_b = openOperator();
    QVERIFY(m_b);
}

// Every unit of the show in the show's order, each fader at the position its unit reports with
// that level's text, the mode its unit reports; a unit that does not answer greyed.
void TestWebRemote::showsEveryUnitAsReported()
{
    RemotePage page(*m_a);
    QCOMPARE(page.units(), QStringList({StageLeft, StageRight, Desk}));
    QTRY_COMPARE(page.strip(StageLeft), RemotePage::strip(left()));
    QTRY_COMPARE(page.strip(StageRight), RemotePage::strip(right()));
    QCOMPARE(page.strip(Desk), RemotePage::downStrip());
    QCOMPARE(page.link(), QStringLiteral("live"));
    QCOMPARE(page.banner(), QString());

    // Each fader a native range named after its unit and channel, and nothing else fetched
    // than the page's own files.
    const QJsonValue faders = m_a->script(QStringLiteral(R"(
return [...document.querySelector('section.strip[data-unit="Stage left"]').querySelectorAll('input.fader')].map((f) =>
  `${f.dataset.channel} ${f.type} ${f.min}..${f.max}/${f.step} ${f.getAttribute('aria-label')}`);)"));
    QCOMPARE(faders.toArray(), QJsonArray({"1 range 0..52/1 Stage left Input1 level", "2 range 0..52/1 Stage left Input2 level",
                                           "3 range 0..52/1 Stage left Input3 level", "4 range 0..52/1 Stage left Input4 level",
                                           "5 range 0..52/1 Stage left Input5 level", "6 range 0..52/1 Stage left Output level"}));
    // Captions and the printed scale as the service's state message names them; the marks placed
    // by the Off position it gives, the Off mark at the foot of the scale, the middle one between.
    const QJsonObject captions = m_a->script(QStringLiteral(R"(
const strip = document.querySelector('section.strip[data-unit="Stage left"]');
const scale = strip.querySelector('.scale');
const top = (mark) => Math.round(parseFloat(getComputedStyle(mark).top));
return { labels: [...strip.querySelectorAll('.label')].map((l) => l.textContent).join(','),
         marks: [...scale.children].map((m) => m.textContent).join(','),
         offAtFoot: top(scale.lastElementChild) === Math.round(scale.getBoundingClientRect().height),
         zeroAtTwelveOfOff: top(scale.children[2]) === Math.round(scale.getBoundingClientRect().height * 12 / 52) };)"))
                                     .toObject();
    QCOMPARE(captions.value("labels").toString(), QStringLiteral("In 1,In 2,In 3,In 4,In 5,Out"));
    QCOMPARE(captions.value("marks").toString(), QStringLiteral("12,6,0,-6,-12,-20,-30,Off"));
    QVERIFY(captions.value("offAtFoot").toBool());
    QVERIFY(captions.value("zeroAtTwelveOfOff").toBool());
    const QJsonValue fetched = m_a->script(QStringLiteral(
        "return performance.getEntriesByType('resource').map((r) => new URL(r.name).pathname).sort();"));
    QCOMPARE(fetched.toArray(), QJsonArray({"/remote.css", "/remote.js"}));
}

void TestWebRemote::tapOffTheCapSendsNothing_data()
{
    QTest::addColumn<bool>("touch");
    QTest::addColumn<QString>("where");
    for (const bool touch : {true, false}) {
        for (const char *where : {"near the bottom", "near the top", "just beside the cap"})
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(touch ? "touch" : "mouse", where))) << touch << QString::fromLatin1(where);
    }
}

// A finger's tap (or the mouse's click) on a fader's track away from its cap moves nothing: the
// first command the unit takes afterwards is a key's on another fader.
void TestWebRemote::tapOffTheCapSendsNothing()
{
    QFETCH(bool, touch);
    QFETCH(QString, where);
    const auto desktop = qScopeGuard([&] { useAs(*m_a, false); });
    QVERIFY(useAs(*m_a, touch));
    RemotePage page(*m_a);
    const int channel = middleChannel(left());
    const int before = left().level(channel);
    const QString fader = page.fader(StageLeft, channel);
    QVERIFY2(!fader.isEmpty(), qPrintable(page.error()));
    QVERIFY(page.reveal(fader));
    const RemotePage::Geometry at = page.geometry(StageLeft, channel);
    QVERIFY(at.length > 0 && at.cap > 0);
    // Beside the cap: towards the middle of the track, so as to stay on it.
    const int beside = at.cap / 2 + 16;
    const int along = where == QStringLiteral("near the bottom") ? at.length / 2 - 6
        : where == QStringLiteral("near the top")                ? 6 - at.length / 2
                                                                 : at.thumb + (at.thumb < 0 ? beside : -beside);
    QVERIFY2(qAbs(along - at.thumb) >= beside && qAbs(along) <= at.length / 2 - 4,
             qPrintable(QStringLiteral("the fader %1 long, the cap at %2, the tap at %3").arg(at.length).arg(at.thumb).arg(along)));

    const qsizetype mark = m_left->log().size();
    Pointer pointer{*m_a, touch};
    QVERIFY2(pointer.down(fader, {0, along}) && pointer.up(), qPrintable(m_a->error()));
    QCOMPARE(page.position(StageLeft, channel), before);
    const QString marker = stepAnotherFader(page, channel);
    QVERIFY2(!marker.isEmpty(), qPrintable(m_a->error()));
    QTRY_COMPARE(commandsReceived(m_left->log().mid(mark)), QStringList{marker});
    QCOMPARE(left().level(channel), before);
    QCOMPARE(page.position(StageLeft, channel), before);
}

void TestWebRemote::swipeFromTheTrackScrolls_data()
{
    QTest::addColumn<int>("step"); // pixels the finger moves down each time
    // The finger up: the page goes on down.
    QTest::newRow("up") << -30;
    // The finger down: the page goes back up.
    QTest::newRow("down") << 30;
}

// On a phone the faders take most of the width: a swipe that starts on a fader's track, away from
// its cap, scrolls the page and moves no level.
void TestWebRemote::swipeFromTheTrackScrolls()
{
    QFETCH(int, step);
    const auto desktop = qScopeGuard([&] { useAs(*m_a, false); });
    QVERIFY(useAs(*m_a, true));
    RemotePage page(*m_a);
    const int channel = middleChannel(left());
    const int before = left().level(channel);
    const QString fader = page.fader(StageLeft, channel);
    QVERIFY2(!fader.isEmpty(), qPrintable(page.error()));
    // The fader at the top of the window: the page can go either way.
    QVERIFY(!m_a->script(QStringLiteral("window.scrollBy(0, arguments[0].getBoundingClientRect().top - 20);"),
                         {WebSession::elementArgument(fader)})
                 .isUndefined());
    const RemotePage::Geometry at = page.geometry(StageLeft, channel);
    QVERIFY(at.length > 0);
    // Near the end of the track farther from the cap.
    const int along = at.thumb < 0 ? at.length / 2 - 10 : 10 - at.length / 2;
    QVERIFY2(qAbs(along - at.thumb) >= at.cap * 2, qPrintable(QStringLiteral("the cap at %1, the finger at %2").arg(at.thumb).arg(along)));
    const auto scrolled = [&] { return m_a->script(QStringLiteral("return Math.round(window.scrollY);")).toInt(-1); };
    const int top = scrolled();
    QVERIFY(top > 0);

    const qsizetype mark = m_left->log().size();
    QVERIFY2(m_a->touchStart(fader, {0, along}), qPrintable(m_a->error()));
    for (int move = 0; move < 6; ++move)
        QVERIFY2(m_a->touchMoveBy({0, step}), qPrintable(m_a->error()));
    QVERIFY2(m_a->touchEnd(), qPrintable(m_a->error()));
    QTRY_VERIFY2(step < 0 ? scrolled() > top : scrolled() < top, qPrintable(QStringLiteral("from %1 to %2").arg(top).arg(scrolled())));
    QCOMPARE(page.position(StageLeft, channel), before);
    const QString marker = stepAnotherFader(page, channel);
    QVERIFY2(!marker.isEmpty(), qPrintable(m_a->error()));
    QTRY_COMPARE(commandsReceived(m_left->log().mid(mark)), QStringList{marker});
    QCOMPARE(left().level(channel), before);
}

// A unit in Local takes its levels from its own front panel: its faders show disabled, saying why
// on the strip and to a screen reader, and neither the pointer nor the keys send from them. Its
// mode buttons stay usable: Remote is how the room takes the unit back, and the faders then work;
// Local pressed again gives it back.
void TestWebRemote::localUnitHasItsFadersDisabled()
{
    RemotePage a(*m_a);
    RemotePage b(*m_b);
    if (right().mode != QStringLiteral("local")) {
        m_right->pressFrontPanel();
        QTRY_COMPARE(right().mode, QStringLiteral("local"));
    }
    QTRY_COMPARE(a.strip(StageRight), RemotePage::strip(right()));
    QTRY_COMPARE(b.strip(StageRight), RemotePage::strip(right()));
    for (int channel = 1; channel <= 6; ++channel)
        QCOMPARE(a.description(StageRight, channel), RemotePage::localReason());

    const qsizetype mark = m_right->log().size();
    const QString fader = a.fader(StageRight, 3);
    QVERIFY(a.reveal(fader));
    QVERIFY2(m_a->pointerDown(fader, {0, a.geometry(StageRight, 3).thumb}), qPrintable(m_a->error()));
    QVERIFY(m_a->pointerMoveBy({0, -40}));
    QVERIFY(m_a->pointerUp());
    QVERIFY(!m_a->script(QStringLiteral("arguments[0].focus();"), {WebSession::elementArgument(fader)}).isUndefined());
    QVERIFY(m_a->pressKeys({WebKey::ArrowUp}));
    const QString local = a.modeButton(StageRight, QStringLiteral("Local"));
    const QString remote = a.modeButton(StageRight, QStringLiteral("Remote"));
    QVERIFY2(!local.isEmpty() && !remote.isEmpty(), qPrintable(a.error()));
    QVERIFY2(m_a->click(local), qPrintable(m_a->error())); // the mode shown: nothing to send
    QVERIFY2(m_a->click(remote), qPrintable(m_a->error()));
    QTRY_COMPARE(commandsReceived(m_right->log().mid(mark)), QStringList{QStringLiteral("s=1")});
    QCOMPARE(right().mode, QStringLiteral("remote"));
    QTRY_COMPARE(a.strip(StageRight), RemotePage::strip(right()));
    QTRY_COMPARE(b.strip(StageRight), RemotePage::strip(right()));
    QCOMPARE(a.description(StageRight, 3), QString());

    QVERIFY2(m_a->click(local), qPrintable(m_a->error()));
    QTRY_COMPARE(commandsReceived(m_right->log().mid(mark)), QStringList({QStringLiteral("s=1"), QStringLiteral("s=0")}));
    QTRY_COMPARE(a.strip(StageRight), RemotePage::strip(right()));
    QTRY_COMPARE(b.strip(StageRight), RemotePage::strip(right()));
    QCOMPARE(a.description(StageRight, 3), RemotePage::localReason());
}

void TestWebRemote::arrowKeysSendLevels_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<QStringList>("keys");
    QTest::newRow("Up three times") << 2 << QStringList{WebKey::ArrowUp, WebKey::ArrowUp, WebKey::ArrowUp};
    QTest::newRow("Right") << 2 << QStringList{WebKey::ArrowRight};
    QTest::newRow("Down twice") << 5 << QStringList{WebKey::ArrowDown, WebKey::ArrowDown};
    QTest::newRow("Left") << 5 << QStringList{WebKey::ArrowLeft};
    // Channel 1 starts at the top and 6 at Off: a step past the end sends nothing.
    QTest::newRow("Up at the top, then Down") << 1 << QStringList{WebKey::ArrowUp, WebKey::ArrowDown};
    QTest::newRow("Down at Off, then Up") << 6 << QStringList{WebKey::ArrowDown, WebKey::ArrowUp};
}

// Each key press sends its step at once; the unit ends where the fader shows.
void TestWebRemote::arrowKeysSendLevels()
{
    QFETCH(int, channel);
    QFETCH(QStringList, keys);
    RemotePage page(*m_a);
    const QString fader = page.fader(StageLeft, channel);
    QVERIFY2(!fader.isEmpty(), qPrintable(page.error()));
    QVERIFY(page.reveal(fader));
    QVERIFY(!m_a->script(QStringLiteral("arguments[0].focus();"), {WebSession::elementArgument(fader)}).isUndefined());

    const qsizetype mark = m_left->log().size();
    int position = left().level(channel);
    QStringList sent;
    for (const QString &key : keys) {
        const int next = stepped(position, key);
        if (next != position)
            sent << QStringLiteral("m%1=%2").arg(channel).arg(next);
        position = next;
        QVERIFY2(m_a->pressKeys({key}), qPrintable(m_a->error()));
        QCOMPARE(page.position(StageLeft, channel), position);
        QTRY_COMPARE(commandsReceived(m_left->log().mid(mark)), sent);
    }
    QCOMPARE(left().level(channel), position);
    // Once the unit's report ends the hold, the strip is the unit's state.
    QTRY_COMPARE(page.strip(StageLeft), RemotePage::strip(left()));
}

void TestWebRemote::dragSendsLevels_data()
{
    QTest::addColumn<bool>("touch"); // a finger on a phone, else the mouse
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("step");  // pixels down each move
    QTest::addColumn<int>("ends");  // the position the drag must end at, -1 where it may
    QTest::newRow("towards the top") << false << 3 << -20 << -1;
    QTest::newRow("towards Off") << false << 4 << 20 << -1;
    QTest::newRow("past the top") << false << 3 << -150 << 0;
    QTest::newRow("past Off") << false << 4 << 150 << 52;
    QTest::newRow("touch, towards the top") << true << 4 << -20 << -1;
    QTest::newRow("touch, towards Off") << true << 3 << 20 << -1;
    QTest::newRow("touch, past the top") << true << 4 << -150 << 0;
}

// The pointer pressed on a fader's cap and moved in steps: the unit follows while the button (or
// the finger) is held, and ends at the fader's value when it is let go.
void TestWebRemote::dragSendsLevels()
{
    QFETCH(bool, touch);
    QFETCH(int, channel);
    QFETCH(int, step);
    QFETCH(int, ends);
    const auto desktop = qScopeGuard([&] { useAs(*m_a, false); });
    QVERIFY(useAs(*m_a, touch));
    RemotePage page(*m_a);
    const QString fader = page.fader(StageLeft, channel);
    QVERIFY2(!fader.isEmpty(), qPrintable(page.error()));
    QVERIFY(page.reveal(fader));
    const qsizetype mark = m_left->log().size();
    Pointer pointer{*m_a, touch};
    QVERIFY2(pointer.down(fader, {0, page.geometry(StageLeft, channel).thumb}), qPrintable(m_a->error()));
    const int pressed = page.position(StageLeft, channel);
    int position = pressed;
    for (int move = 0; move < 4; ++move) {
        QVERIFY2(pointer.moveBy({0, step}), qPrintable(m_a->error()));
        position = page.position(StageLeft, channel);
        QTRY_COMPARE(left().level(channel), position);
    }
    QVERIFY2(step < 0 ? position < pressed : position > pressed, qPrintable(QStringLiteral("%1 to %2").arg(pressed).arg(position)));
    QVERIFY2(pointer.up(), qPrintable(m_a->error()));
    if (ends >= 0)
        QCOMPARE(position, ends);
    QCOMPARE(page.position(StageLeft, channel), position);
    QCOMPARE(left().level(channel), position);
    // The last command the unit took is the fader's value (none follows the release).
    const QStringList sent = commandsReceived(m_left->log().mid(mark));
    QVERIFY(!sent.isEmpty());
    QCOMPARE(sent.last(), QStringLiteral("m%1=%2").arg(channel).arg(position));
    QTRY_COMPARE(page.strip(StageLeft), RemotePage::strip(left()));
}

// The unit's front panel switches it to Local: both sessions show it within a second of the
// unit's report (the time the unit logged it sending). Remote pressed on the page switches it
// back.
void TestWebRemote::modeFromTheUnitAndFromThePage()
{
    RemotePage a(*m_a);
    RemotePage b(*m_b);
    UnitState local = left();
    QCOMPARE(local.mode, QStringLiteral("remote"));
    local.mode = QStringLiteral("local");
    m_left->pressFrontPanel();
    QTRY_COMPARE(a.strip(StageLeft), RemotePage::strip(local));
    QTRY_COMPARE(b.strip(StageLeft), RemotePage::strip(local));
    const QTime shown = QTime::currentTime();
    QVERIFY(m_left->waitForLog("front panel: mode Local"));
    const QTime reported = loggedAt(m_left->log(), "front panel: mode Local");
    QVERIFY(reported.isValid());
    const int late = (reported.msecsTo(shown) + 86'400'000) % 86'400'000; // across midnight too
    QVERIFY2(late <= 1000, qPrintable(QStringLiteral("shown %1 ms after the unit reported it").arg(late)));
    QCOMPARE(left(), local);

    const qsizetype mark = m_left->log().size();
    const QString remote = a.modeButton(StageLeft, QStringLiteral("Remote"));
    QVERIFY2(!remote.isEmpty(), qPrintable(a.error()));
    QVERIFY2(m_a->click(remote), qPrintable(m_a->error()));
    QTRY_COMPARE(commandsReceived(m_left->log().mid(mark)), QStringList{QStringLiteral("s=1")});
    QCOMPARE(left().mode, QStringLiteral("remote"));
    QTRY_COMPARE(a.strip(StageLeft), RemotePage::strip(left()));
    QTRY_COMPARE(b.strip(StageLeft), RemotePage::strip(left()));
}

// A holds the pointer down on a fader's cap and moves it in quick bursts, faster than the unit's
// answers come back; after each burst B's fader and the unit come to A's value. A's fader shows
// only where the pointer put it, never an echo of an earlier value: every text it showed while
// held (its aria-valuetext, which the page sets with each value shown) goes one way.
void TestWebRemote::twoSessionsStayInStep()
{
    constexpr int Channel = 5;
    RemotePage a(*m_a);
    RemotePage b(*m_b);
    const QString fader = a.fader(StageLeft, Channel);
    QVERIFY(a.reveal(fader));
    QVERIFY2(m_a->pointerDown(fader, {0, a.geometry(StageLeft, Channel).thumb}), qPrintable(m_a->error()));
    const int pressed = a.position(StageLeft, Channel);
    QVERIFY(!m_a->script(QStringLiteral(R"(
window.shownWhileHeld = [arguments[0].getAttribute('aria-valuetext')];
new MutationObserver((records) => records.forEach((r) => shownWhileHeld.push(r.target.getAttribute('aria-valuetext'))))
  .observe(arguments[0], {attributes: true, attributeFilter: ['aria-valuetext']});)"),
                           {WebSession::elementArgument(fader)})
                 .isUndefined());
    int held = pressed;
    for (int burst = 0; burst < 4; ++burst) {
        for (int move = 0; move < 3; ++move)
            QVERIFY2(m_a->pointerMoveBy({0, -8}), qPrintable(m_a->error()));
        held = a.position(StageLeft, Channel);
        QList<int> pulled;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         if (const int shown = a.position(StageLeft, Channel); shown != held)
                             pulled << shown;
                         return b.position(StageLeft, Channel) == held && left().level(Channel) == held;
                     },
                     5000),
                 qPrintable(QStringLiteral("burst %1: A holds %2, B shows %3, the unit %4")
                                .arg(burst)
                                .arg(held)
                                .arg(b.position(StageLeft, Channel))
                                .arg(left().level(Channel))));
        if (!pulled.isEmpty())
            QFAIL(qPrintable(QStringLiteral("burst %1: A's held fader moved from %2 to %3").arg(burst).arg(held).arg(pulled.first())));
    }
    QVERIFY2(held < pressed, qPrintable(QStringLiteral("the drag went %1 to %2").arg(pressed).arg(held)));
    QStringList shown;
    for (const QJsonValue &text : m_a->script(QStringLiteral("return shownWhileHeld;")).toArray())
        shown << text.toString();
    QVERIFY2(shown.size() > 4, qPrintable(shown.join(u',')));
    for (qsizetype i = 1; i < shown.size(); ++i) {
        // One way: louder, or the same again.
        QVERIFY2(RemotePage::positionOfText(shown.at(i)) <= RemotePage::positionOfText(shown.at(i - 1)),
                 qPrintable(QStringLiteral("A's held fader showed %1").arg(shown.join(QStringLiteral(", ")))));
    }
    QCOMPARE(RemotePage::positionOfText(shown.last()), held);

    QVERIFY2(m_a->pointerUp(), qPrintable(m_a->error()));
    QCOMPARE(a.position(StageLeft, Channel), held);
    QTRY_COMPARE(a.strip(StageLeft), RemotePage::strip(left()));
    QTRY_COMPARE(b.strip(StageLeft), RemotePage::strip(left()));
    QCOMPARE(left().level(Channel), held);
}

// A session without the token sees everything and changes nothing: its controls are disabled,
// and a message written by hand on its own WebSocket is refused. With the token typed in, the
// same page operates.
void TestWebRemote::readOnlySessionChangesNothing()
{
    std::unique_ptr<WebSession> session = m_driver.openSession(Phone);
    QVERIFY2(session, qPrintable(m_driver.error()));
    RemotePage viewer(*session);
    QVERIFY2(viewer.open(m_service.url()), qPrintable(viewer.error()));
    QCOMPARE(viewer.role(), QStringLiteral("Read-only"));
    QCOMPARE(viewer.changeControls(), QStringLiteral("disabled"));
    QTRY_COMPARE(viewer.strip(StageLeft), RemotePage::strip(left(), RemotePage::Controls::Disabled));
    QTRY_COMPARE(viewer.strip(StageRight), RemotePage::strip(right(), RemotePage::Controls::Disabled));

    const qsizetype leftMark = m_left->log().size();
    const qsizetype rightMark = m_right->log().size();
    const UnitState before = left();
    // The pointer and the keys on a disabled fader, and a disabled mode button.
    const QString fader = viewer.fader(StageLeft, 2);
    QVERIFY(viewer.reveal(fader));
    QVERIFY2(session->pointerDown(fader, {0, -40}), qPrintable(session->error()));
    QVERIFY(session->pointerMoveBy({0, -40}));
    QVERIFY(session->pointerUp());
    QVERIFY(session->pressKeys({WebKey::ArrowUp}));
    const QString local = viewer.modeButton(StageLeft, QStringLiteral("Local"));
    QVERIFY(viewer.reveal(local));
    session->click(local); // refused by the browser, as the button is disabled

    // The page's own rules aside: the service refuses a change on a viewer's connection, and
    // a wrong token.
    const QJsonObject refused = session
                                    ->asyncScript(QStringLiteral(R"(
const done = arguments[arguments.length - 1];
const url = new URL('ws', location.href);
url.protocol = 'ws:';
const socket = new WebSocket(url);
const answers = [];
const sends = [{type: 'token', token: 'not-the-token'}, {type: 'setLevel', unit: 'Stage left', channel: 2, position: 40}];
socket.onmessage = (event) => {
  const message = JSON.parse(event.data);
  if (message.type === 'ping') return;
  answers.push(message.type === 'error' ? message.message : message.type + (message.role ? ' ' + message.role : ''));
  if (sends.length) socket.send(JSON.stringify(sends.shift()));
  else { socket.close(); done({answers}); }
};
socket.onerror = () => done({answers, failed: 'the socket failed'});
setTimeout(() => done({answers, failed: 'no answer'}), 5000);)"))
                                    .toObject();
    QCOMPARE(refused.value(QStringLiteral("failed")).toString(), QString());
    QCOMPARE(refused.value(QStringLiteral("answers")).toArray(),
             QJsonArray({"state viewer", "wrong operator token", "the operator token is needed to make changes"}));

    QCOMPARE(commandsReceived(m_left->log().mid(leftMark)), QStringList());
    QCOMPARE(commandsReceived(m_right->log().mid(rightMark)), QStringList());
    QCOMPARE(left(), before);
    QCOMPARE(viewer.strip(StageLeft), RemotePage::strip(left(), RemotePage::Controls::Disabled));

    // A wrong token typed into the page is told, and the page forgets it rather than present it
    // again on its next connection.
    QVERIFY2(viewer.useToken(QStringLiteral("not-the-token")), qPrintable(viewer.error()));
    QTRY_COMPARE(session->script(QStringLiteral("return document.querySelector('.notice').textContent;")).toString(),
                 QStringLiteral("wrong operator token"));
    QTRY_VERIFY(session->script(QStringLiteral("return sessionStorage.getItem('klv640.token');")).isNull());

    // The token typed into the page makes it an operator's.
    QCOMPARE(session->text(session->find(QStringLiteral("label[for=token]"))), QStringLiteral("Operator token"));
    QVERIFY2(viewer.useToken(QString::fromLatin1(Token)), qPrintable(viewer.error()));
    QTRY_COMPARE(viewer.role(), QStringLiteral("Operating"));
    QTRY_COMPARE(viewer.strip(StageLeft), RemotePage::strip(left()));
    QVERIFY(viewer.reveal(fader));
    QVERIFY(!session->script(QStringLiteral("arguments[0].focus();"), {WebSession::elementArgument(fader)}).isUndefined());
    QVERIFY(session->pressKeys({WebKey::ArrowDown}));
    const QString expected = QStringLiteral("m2=%1").arg(before.level(2) + 1);
    QTRY_COMPARE(commandsReceived(m_left->log().mid(leftMark)), QStringList{expected});
    QVERIFY(session->close());
}

// A unit stopped greys its strip at once (the others stay); started again, with other levels
// and mode, it comes back with them.
void TestWebRemote::unitStoppedGreysAndReturns()
{
    RemotePage a(*m_a);
    RemotePage b(*m_b);
    QCOMPARE(m_right->stop(SIGTERM), 0);
    QTRY_COMPARE(a.strip(StageRight), RemotePage::downStrip());
    QTRY_COMPARE(b.strip(StageRight), RemotePage::downStrip());
    QCOMPARE(a.strip(StageLeft), RemotePage::strip(left()));

    m_rightStart = {{52, 40, 30, 20, 10, 0}, QStringLiteral("remote")};
    QVERIFY(m_right->start(simSwitches(m_rightStart) << QStringLiteral("--pause") << QStringLiteral("0")));
    // The service tries again a second later, and then less often.
    QTRY_COMPARE_WITH_TIMEOUT(a.strip(StageRight), RemotePage::strip(right()), 20000);
    QTRY_COMPARE(b.strip(StageRight), RemotePage::strip(right()));
    QCOMPARE(right(), m_rightStart);
}

void TestWebRemote::linkToTheServiceLostAndBack_data()
{
    QTest::addColumn<bool>("silent");
    // Every WebSocket closed with the service; the service started again on the same port.
    QTest::newRow("service ended") << false;
    // The sockets stay open but nothing comes (a service stopped, a network gone): the page
    // must notice the silence by itself.
    QTest::newRow("service silent") << true;
}

// The page says the link is lost and disables everything; once the service answers again it
// reconnects by itself, presents its token again and draws the whole state anew, changes
// made meanwhile included.
void TestWebRemote::linkToTheServiceLostAndBack()
{
    QFETCH(bool, silent);
    RemotePage a(*m_a);
    RemotePage b(*m_b);
    const auto pid = static_cast<pid_t>(m_service.process().processId());
    QVERIFY2(pid > 0, "klv640d is not running"); // else the signals would go to this test's own group
    // Whatever fails below, the service is not left stopped.
    const auto resume = qScopeGuard([&] {
        if (silent)
            ::kill(pid, SIGCONT);
    });
    if (silent)
        QCOMPARE(::kill(pid, SIGSTOP), 0);
    else
        QCOMPARE(m_service.stop(SIGTERM), 0);
    for (RemotePage *page : {&a, &b}) {
        QTRY_COMPARE(page->link(), QStringLiteral("lost"));
        QVERIFY(page->offline());
        QCOMPARE(page->banner(), QStringLiteral("Connection to the service lost. Reconnecting..."));
        QCOMPARE(page->changeControls(), QStringLiteral("disabled"));
    }

    // Meanwhile, another controller sets two levels and the other unit's panel is worked (a
    // unit takes one controller at a time: a silent service's link is taken from it).
    const int first = left().level(1) == 52 ? 40 : 52;
    const FinishedProcess ctl = runToEnd(QStringLiteral(KLV_CTL_PROGRAM),
                                         {QStringLiteral("-H"), m_left->address().toString(), QStringLiteral("level"),
                                          QStringLiteral("--position"), QString::number(first), QStringLiteral("1")});
    QVERIFY2(ctl.exitCode == 0, ctl.standardError.constData());
    QTRY_COMPARE(left().level(1), first);
    const QString panelMode = right().mode == QStringLiteral("remote") ? QStringLiteral("local") : QStringLiteral("remote");
    m_right->pressFrontPanel();
    QTRY_COMPARE(right().mode, panelMode);

    if (silent)
        QCOMPARE(::kill(pid, SIGCONT), 0);
    else
        QVERIFY(startService());
    for (RemotePage *page : {&a, &b}) {
        QTRY_COMPARE_WITH_TIMEOUT(page->link(), QStringLiteral("live"), 10000);
        QVERIFY(!page->offline());
        QCOMPARE(page->banner(), QString());
        QTRY_COMPARE(page->role(), QStringLiteral("Operating"));
        QTRY_COMPARE_WITH_TIMEOUT(page->strip(StageLeft), RemotePage::strip(left()), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(page->strip(StageRight), RemotePage::strip(right()), 10000);
        QCOMPARE(page->strip(Desk), RemotePage::downStrip());
        // The down unit's faders and mode buttons, and the faders of a unit in Local.
        const int local = int(left().mode == QStringLiteral("local")) + int(right().mode == QStringLiteral("local"));
        QCOMPARE(page->changeControls(), QStringLiteral("%1 of %2 disabled").arg(6 + 2 + 6 * local).arg(3 * 8 + 5));
    }
}

// Recall, GO, Back and Undo pressed on one page reach the unit; both pages show the result and
// where the cue list stands.
void TestWebRemote::recallAndCuesFromThePage()
{
    RemotePage a(*m_a);
    RemotePage b(*m_b);
    QCOMPARE(a.scenes(), QStringList({QStringLiteral("Intro | 0 s | [Recall Intro: Recall]"),
                                      QStringLiteral("Act 1 | 0.5 s | [Recall Act 1: Recall]")}));
    QCOMPARE(a.cues(), QStringList({QStringLiteral("Act 1"), QStringLiteral("Intro")}));

    const auto step = [&](const QString &button, const UnitState &scene, const QStringList &cues) {
        const qsizetype mark = m_left->log().size();
        // Results may read alike: each is told apart by its being shown anew.
        const int resultsA = a.resultsShown();
        const int resultsB = b.resultsShown();
        QVERIFY2(a.press(button), qPrintable(QStringLiteral("%1: %2").arg(button, a.error())));
        QTRY_COMPARE(left(), scene);
        QVERIFY2(!commandsReceived(m_left->log().mid(mark)).isEmpty(), qPrintable(button));
        QTRY_COMPARE(a.strip(StageLeft), RemotePage::strip(scene));
        QTRY_COMPARE(a.cues(), cues);
        QTRY_COMPARE(b.cues(), cues);
        QTRY_COMPARE(a.resultsShown(), resultsA + 1);
        QTRY_COMPARE(b.resultsShown(), resultsB + 1);
        QVERIFY2(a.result().startsWith(StageLeft + QStringLiteral(": recalled")), qPrintable(a.result()));
        QCOMPARE(b.result(), a.result());
    };
    step(QStringLiteral("Recall Intro"), Intro, {QStringLiteral("Act 1"), QStringLiteral("Intro")});
    step(QStringLiteral("GO"), ActOne, {QStringLiteral("> Act 1"), QStringLiteral("Intro")});
    step(QStringLiteral("GO"), Intro, {QStringLiteral("Act 1"), QStringLiteral("> Intro")});
    step(QStringLiteral("Back"), ActOne, {QStringLiteral("> Act 1"), QStringLiteral("Intro")});
    // Undo brings back what the last recall changed.
    step(QStringLiteral("Undo"), Intro, {QStringLiteral("> Act 1"), QStringLiteral("Intro")});
}

void TestWebRemote::fitsTheWidth_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("phone");
    QTest::newRow("phone") << Phone << true;
    // As narrow, but with a scrollbar beside the page that takes its share of the width.
    QTest::newRow("narrow window") << Phone << false;
    QTest::newRow("desktop") << Desktop << false;
}

// Nothing reaches beyond the page's width: no sideways scrolling.
void TestWebRemote::fitsTheWidth()
{
    QFETCH(QSize, size);
    QFETCH(bool, phone);
    QVERIFY2(phone ? m_a->emulatePhone(size) : m_a->setViewportSize(size), qPrintable(m_a->error()));
    const QString wider = m_a->script(QStringLiteral(R"(
const width = document.documentElement.clientWidth;
return [...document.querySelectorAll('body *')].filter((e) => e.getBoundingClientRect().right > width + 0.5)
  .map((e) => `${e.tagName.toLowerCase()}${e.className ? '.' + e.className : ''} to ${e.getBoundingClientRect().right}`)
  .concat(document.documentElement.scrollWidth > width ? [`the page to ${document.documentElement.scrollWidth}`] : [])
  .join(', ');)"))
                              .toString();
    QVERIFY2(wider.isEmpty(),
             qPrintable(QStringLiteral("wider than the %1 px the page has: %2")
                            .arg(m_a->script(QStringLiteral("return document.documentElement.clientWidth;")).toInt())
                            .arg(wider)));
}

void TestWebRemote::screenshots_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("phone");
    QTest::newRow("phone") << Phone << true;
    QTest::newRow("desktop") << Desktop << false;
}

// The page as a phone and a desktop show it, light and dark, kept in the build tree: the
// strips are drawn where the page lays them out (the picture differs there from one with the
// strips hidden), and the dark theme is darker than the light one.
void TestWebRemote::screenshots()
{
    QFETCH(QSize, size);
    QFETCH(bool, phone);
    RemotePage page(*m_a);
    QVERIFY2(phone ? m_a->emulatePhone(size) : m_a->setViewportSize(size), qPrintable(m_a->error()));
    QVERIFY(!m_a->script(QStringLiteral("window.scrollTo(0, 0);")).isUndefined());
    QVERIFY(QDir().mkpath(QStringLiteral(KLV_SCREENSHOT_DIR)));
    const QDir into(QStringLiteral(KLV_SCREENSHOT_DIR));
    const QString name = QStringLiteral("webremote-%1x%2").arg(size.width()).arg(size.height());
    const auto shot = [&](const QString &path) {
        QFile::remove(path);
        QImage image;
        // After the next frame, so that what changed is laid out and painted.
        if (m_a->asyncScript(QStringLiteral("requestAnimationFrame(() => requestAnimationFrame(arguments[0]));")).isUndefined()
            || !m_a->saveScreenshot(path) || !image.load(path, "PNG"))
            qWarning("No screenshot at %s: %s", qPrintable(path), qPrintable(m_a->error()));
        return image.convertToFormat(QImage::Format_RGB32);
    };
    const auto colourScheme = [&](const QString &scheme) {
        const QJsonArray features{QJsonObject{{"name", "prefers-color-scheme"}, {"value", scheme}}};
        return !m_a->devTools(QStringLiteral("Emulation.setEmulatedMedia"), {{"features", features}}).isUndefined();
    };
    const auto stripsVisible = [&](bool visible) {
        return !m_a->script(QStringLiteral("for (const strip of document.querySelectorAll('section.strip[data-unit]'))"
                                           "  strip.style.visibility = arguments[0] ? '' : 'hidden';"
                                           "return true;"),
                            {visible})
                    .isUndefined();
    };

    // Whatever happens here, the next case finds the page as the browser's own theme shows it.
    const auto restore = qScopeGuard([&] {
        stripsVisible(true);
        colourScheme(QString());
    });
    QVERIFY(colourScheme(QStringLiteral("light")));
    const QImage light = shot(into.filePath(name + QStringLiteral(".png")));
    QCOMPARE(light.size(), size);
    QCOMPARE(page.link(), QStringLiteral("live"));

    // Where the strips are, in the picture's pixels (one per CSS pixel at these sizes).
    QList<QRect> strips;
    const QJsonArray boxes = m_a->script(QStringLiteral(
        "return [...document.querySelectorAll('section.strip[data-unit]')].map(strip => {"
        "  const box = strip.getBoundingClientRect();"
        "  return [Math.round(box.left), Math.round(box.top), Math.round(box.width), Math.round(box.height)];"
        "});")).toArray();
    for (const QJsonValue &box : boxes) {
        const QJsonArray b = box.toArray();
        const QRect shown = QRect(b.at(0).toInt(), b.at(1).toInt(), b.at(2).toInt(), b.at(3).toInt()) & light.rect();
        if (!shown.isEmpty())
            strips << shown;
    }
    QVERIFY2(!strips.isEmpty(), "no strip within the picture");

    // The same page with the strips hidden: each strip's area must show something of its own.
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    QVERIFY(stripsVisible(false));
    const QImage withoutStrips = shot(scratch.filePath(QStringLiteral("without-strips.png")));
    QVERIFY(stripsVisible(true));
    QCOMPARE(withoutStrips.size(), size);
    for (const QRect &strip : std::as_const(strips)) {
        qint64 differing = 0;
        for (int y = strip.top(); y <= strip.bottom(); ++y) {
            for (int x = strip.left(); x <= strip.right(); ++x)
                differing += light.pixel(x, y) != withoutStrips.pixel(x, y);
        }
        const double share = double(differing) / (qint64(strip.width()) * strip.height());
        QVERIFY2(share > 0.05, qPrintable(QStringLiteral("the strip at %1,%2 (%3x%4) shows only %5% of its own")
                                              .arg(strip.x()).arg(strip.y()).arg(strip.width()).arg(strip.height())
                                              .arg(share * 100, 0, 'f', 1)));
    }

    // The dark theme: the same layout, darker on the whole.
    QVERIFY(colourScheme(QStringLiteral("dark")));
    const QImage dark = shot(into.filePath(name + QStringLiteral("-dark.png")));
    QCOMPARE(dark.size(), size);
    const auto meanLightness = [](const QImage &image) {
        qint64 sum = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                sum += qGray(image.pixel(x, y));
        }
        return double(sum) / (qint64(image.width()) * image.height());
    };
    const double lightMean = meanLightness(light);
    const double darkMean = meanLightness(dark);
    QVERIFY2(darkMean + 60 < lightMean, qPrintable(QStringLiteral("mean grey: light %1, dark %2").arg(lightMean).arg(darkMean)));
}

void TestWebRemote::cleanupTestCase()
{
    m_a.reset();
    m_b.reset();
    m_driver.shutdown();
    if (m_service.process().state() != QProcess::NotRunning)
        QCOMPARE(m_service.stop(SIGTERM), 0);
}

QTEST_GUILESS_MAIN(TestWebRemote)
#include "tst_webremote.moc"
