// The WebDriver client the browser tests use, against headless Chromium on a static page of its
// own: reading the DOM, a click, typed text and keys, a drag held between moves, window sizes
// and screenshots, and failures reported rather than hung on. A fault here is the client's or
// the browser's, not the web remote's.
#include "tests/web/chromedriver.h"
#include "tests/web/websession.h"

#include <QFile>
#include <QImage>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A fader as the web remote draws one (vertical, the top its maximum, taking touches for
// itself), a button, a text field, a count of the pointer events the fader sees, and a page
// taller than a window, to scroll.
const QByteArray Page = R"(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Driver check</title>
<style>
  body { margin: 0; }
  #fader { writing-mode: vertical-lr; direction: rtl; height: 300px; width: 40px; margin: 40px; touch-action: none; }
  #below { height: 3000px; }
</style></head>
<body>
  <input id="fader" type="range" min="0" max="52" step="1" value="26" aria-label="Check level">
  <button id="button" type="button">Press</button>
  <input id="field" type="text">
  <p id="said">nothing yet</p>
  <div id="below"></div>
  <script>
    window.seen = { down: 0, up: 0, inputs: 0, moves: 0, by: '' };
    const fader = document.getElementById('fader');
    fader.addEventListener('pointerdown', (event) => { seen.down++; seen.by = event.pointerType; });
    fader.addEventListener('pointermove', () => seen.moves++);
    document.addEventListener('pointerup', () => seen.up++);
    fader.addEventListener('input', () => seen.inputs++);
    document.getElementById('button').addEventListener('click', () => {
      document.getElementById('said').textContent = 'pressed';
    });
  </script>
</body></html>
)";

// -1 when the script fails, since a failed call gives an undefined value and not a number.
int faderValue(WebSession &page) { return page.script(QStringLiteral("return Number(document.getElementById('fader').value);")).toInt(-1); }

} // namespace

class TestWebDriver : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void readsThePage();
    void clickAndText();
    void arrowKeysStepTheFader_data();
    void arrowKeysStepTheFader();
    void dragHeldBetweenMoves();
    void touchHeldBetweenMovesAndSwipe();
    void screenshotOfTheWindowSize_data();
    void screenshotOfTheWindowSize();
    void failuresAreReported();
    void cleanupTestCase();

private:
    // Holds the page file and the screenshots for the whole run.
    QTemporaryDir m_dir;
    QUrl m_page;
    ChromeDriver m_driver;
    // One session serves every test function; init() loads the page again before each one.
    std::unique_ptr<WebSession> m_session;
};

void TestWebDriver::initTestCase()
{
    if (const QString missing = ChromeDriver::missing(); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    QVERIFY(m_dir.isValid());
    QFile file(m_dir.filePath(QStringLiteral("page.html")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Every byte must be written, or the browser would load a cut-off page.
    QCOMPARE(file.write(Page), Page.size());
    file.close();
    m_page = QUrl::fromLocalFile(file.fileName());
    QVERIFY2(m_driver.start(), qPrintable(m_driver.error()));
    // Opened at 640x480, the size the touch test goes back to when it ends.
    m_session = m_driver.openSession({640, 480});
    QVERIFY2(m_session, qPrintable(m_driver.error()));
}

// A fresh load sets the fader back to 26 and the event counts to zero before each test function.
void TestWebDriver::init() { QVERIFY2(m_session->navigate(m_page), qPrintable(m_session->error())); }

void TestWebDriver::readsThePage()
{
    WebSession &page = *m_session;
    QCOMPARE(page.currentUrl(), m_page);
    const QString fader = page.find(QStringLiteral("input[type=range]"));
    QVERIFY2(!fader.isEmpty(), qPrintable(page.error()));
    QCOMPARE(page.attribute(fader, QStringLiteral("aria-label")), QStringLiteral("Check level"));
    // An attribute the element lacks comes back as a null string, not an empty one.
    QVERIFY(page.attribute(fader, QStringLiteral("aria-valuetext")).isNull());
    QCOMPARE(page.property(fader, QStringLiteral("value")).toString(), QStringLiteral("26"));
    // The fallback is true, so a value that is missing or not a boolean fails the comparison.
    QCOMPARE(page.property(fader, QStringLiteral("disabled")).toBool(true), false);
    // Two inputs: the range and the text field.
    QCOMPARE(page.findAll(QStringLiteral("input")).size(), 2);
    QVERIFY(page.findAll(QStringLiteral("section")).isEmpty());
    QCOMPARE(page.text(page.find(QStringLiteral("#said"))), QStringLiteral("nothing yet"));
    // A script's arguments and answer: an element passed in arrives as the element.
    QCOMPARE(page.script(QStringLiteral("return arguments[0].id + arguments[1];"),
                         {WebSession::elementArgument(fader), QStringLiteral("!")})
                 .toString(),
             QStringLiteral("fader!"));
    // With no arguments passed, the callback is arguments[0]; its 42 becomes the result.
    QCOMPARE(page.asyncScript(QStringLiteral("const done = arguments[0]; setTimeout(() => done(42), 10);")).toInt(), 42);
}

void TestWebDriver::clickAndText()
{
    WebSession &page = *m_session;
    QVERIFY2(page.click(page.find(QStringLiteral("#button"))), qPrintable(page.error()));
    QCOMPARE(page.text(page.find(QStringLiteral("#said"))), QStringLiteral("pressed"));
    const QString field = page.find(QStringLiteral("#field"));
    QVERIFY2(page.sendKeys(field, QStringLiteral("t0ken")), qPrintable(page.error()));
    QCOMPARE(page.property(field, QStringLiteral("value")).toString(), QStringLiteral("t0ken"));
}

void TestWebDriver::arrowKeysStepTheFader_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<int>("value");
    // Starting from 26, Up and Right each add one step and Down and Left take one away: 26+3=29,
    // 26+1=27, 26-2=24, 26-1=25.
    QTest::newRow("up") << QStringList{WebKey::ArrowUp, WebKey::ArrowUp, WebKey::ArrowUp} << 29;
    QTest::newRow("right") << QStringList{WebKey::ArrowRight} << 27;
    QTest::newRow("down") << QStringList{WebKey::ArrowDown, WebKey::ArrowDown} << 24;
    QTest::newRow("left") << QStringList{WebKey::ArrowLeft} << 25;
}

void TestWebDriver::arrowKeysStepTheFader()
{
    QFETCH(QStringList, keys);
    QFETCH(int, value);
    WebSession &page = *m_session;
    // A script without a return gives null, not undefined; undefined would mean the call failed.
    QVERIFY(!page.script(QStringLiteral("document.getElementById('fader').focus();")).isUndefined());
    QVERIFY2(page.pressKeys(keys), qPrintable(page.error()));
    QCOMPARE(faderValue(page), value);
    // Each key press raises exactly one input event.
    QCOMPARE(page.script(QStringLiteral("return seen.inputs;")).toInt(), keys.size());
}

// The button stays down between moves: the fader follows each, sees one pointerdown, and no
// pointerup until the release.
void TestWebDriver::dragHeldBetweenMoves()
{
    WebSession &page = *m_session;
    const QString fader = page.find(QStringLiteral("#fader"));
    // Pressed below the middle: the thumb comes there at once.
    QVERIFY2(page.pointerDown(fader, {0, 60}), qPrintable(page.error()));
    int last = faderValue(page);
    // The bottom end of this vertical range is its minimum, so pressing 60 px below the centre
    // puts the value under 26.
    QVERIFY2(last < 26, qPrintable(QString::number(last)));
    for (int step = 0; step < 4; ++step) {
        // Each move goes 30 px up, towards the maximum, so the value must rise every time.
        QVERIFY2(page.pointerMoveBy({0, -30}), qPrintable(page.error()));
        const int now = faderValue(page);
        QVERIFY2(now > last, qPrintable(QStringLiteral("step %1: %2 after %3").arg(step).arg(now).arg(last)));
        last = now;
    }
    // While the button is held there has been one pointerdown and no pointerup.
    QCOMPARE(page.script(QStringLiteral("return [seen.down, seen.up];")).toArray(), QJsonArray({1, 0}));
    QVERIFY2(page.pointerUp(), qPrintable(page.error()));
    QCOMPARE(page.script(QStringLiteral("return [seen.down, seen.up];")).toArray(), QJsonArray({1, 1}));
    // Releasing the button leaves the value where the last move put it.
    QCOMPARE(faderValue(page), last);
}

// A finger on a phone's screen, as a touch: one down, each move, one up; the fader follows it
// (Chromium's own slider lets the first move go by). Swiped up elsewhere, it scrolls the page.
void TestWebDriver::touchHeldBetweenMovesAndSwipe()
{
    WebSession &page = *m_session;
    // The desktop size comes back even when a check below fails, so later tests do not run on the
    // phone's viewport.
    const auto desktop = qScopeGuard([&] { page.setViewportSize({640, 480}); });
    QVERIFY2(page.emulatePhone({360, 740}), qPrintable(page.error()));
    const QString fader = page.find(QStringLiteral("#fader"));
    QVERIFY2(page.touchStart(fader, {0, 60}), qPrintable(page.error()));
    const int touched = faderValue(page);
    QVERIFY2(touched < 26, qPrintable(QString::number(touched)));
    int last = touched;
    for (int step = 0; step < 4; ++step) {
        QVERIFY2(page.touchMoveBy({0, -30}), qPrintable(page.error()));
        const int now = faderValue(page);
        // Equal is allowed here, unlike in the mouse drag, because a move may leave the value
        // where it was.
        QVERIFY2(now >= last, qPrintable(QStringLiteral("step %1: %2 after %3").arg(step).arg(now).arg(last)));
        last = now;
    }
    QVERIFY2(last > touched, qPrintable(QStringLiteral("%1 to %2").arg(touched).arg(last)));
    // Four touch moves give four pointermove events, each reported as pointerType "touch", and no
    // pointerup while the finger is down.
    QCOMPARE(page.script(QStringLiteral("return [seen.down, seen.moves, seen.up, seen.by];")).toArray(), QJsonArray({1, 4, 0, "touch"}));
    QVERIFY2(page.touchEnd(), qPrintable(page.error()));
    QCOMPARE(page.script(QStringLiteral("return [seen.down, seen.up];")).toArray(), QJsonArray({1, 1}));
    QCOMPARE(faderValue(page), last);

    // The fresh load starts the page at its top.
    QCOMPARE(page.script(QStringLiteral("return window.scrollY;")).toInt(-1), 0);
    // The touch starts 200 px below the centre of the tall block, away from the fader.
    QVERIFY2(page.touchStart(page.find(QStringLiteral("#below")), {0, 200}), qPrintable(page.error()));
    // Five moves of 40 px take the finger 200 px up in all, which scrolls the page down.
    for (int step = 0; step < 5; ++step)
        QVERIFY2(page.touchMoveBy({0, -40}), qPrintable(page.error()));
    QVERIFY2(page.touchEnd(), qPrintable(page.error()));
    // Retried until the page has scrolled more than 100 px, as the scroll need not be complete
    // when the touch ends.
    QTRY_VERIFY(page.script(QStringLiteral("return window.scrollY;")).toInt() > 100);
    // The swipe away from the fader left its value alone.
    QCOMPARE(faderValue(page), last);
}

void TestWebDriver::screenshotOfTheWindowSize_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("phone") << QSize(360, 740);
    QTest::newRow("desktop") << QSize(1280, 800);
}

void TestWebDriver::screenshotOfTheWindowSize()
{
    QFETCH(QSize, size);
    WebSession &page = *m_session;
    QVERIFY2(page.setViewportSize(size), qPrintable(page.error()));
    const QString path = m_dir.filePath(QStringLiteral("shot.png"));
    QVERIFY2(page.saveScreenshot(path), qPrintable(page.error()));
    QImage image;
    QVERIFY(image.load(path, "PNG"));
    // The screenshot must be exactly the viewport's size, with one image pixel for each CSS pixel.
    QCOMPARE(image.size(), size);
}

void TestWebDriver::failuresAreReported()
{
    WebSession &page = *m_session;
    // A failed find gives an empty string and leaves WebDriver's error text in error().
    QVERIFY(page.find(QStringLiteral("#nowhere")).isEmpty());
    QVERIFY2(page.error().contains(QStringLiteral("no such element")), qPrintable(page.error()));
    // A script that throws gives undefined, and the thrown message ends up in the error text.
    QVERIFY(page.script(QStringLiteral("throw new Error('on purpose');")).isUndefined());
    QVERIFY2(page.error().contains(QStringLiteral("on purpose")), qPrintable(page.error()));
    // An element reference the browser does not know makes click() return false.
    QVERIFY(!page.click(QStringLiteral("not-an-element")));
    QVERIFY(!page.error().isEmpty());
    // A good call afterwards clears the error.
    QVERIFY(!page.find(QStringLiteral("#fader")).isEmpty());
    QVERIFY(page.error().isEmpty());
}

void TestWebDriver::cleanupTestCase()
{
    // The session is null when initTestCase skipped or failed before opening it.
    if (m_session)
        QVERIFY2(m_session->close(), qPrintable(m_session->error()));
    // Stops the driver after the session is closed, so the browser does not outlive the test.
    m_driver.shutdown();
}

QTEST_GUILESS_MAIN(TestWebDriver)
#include "tst_webdriver.moc"
