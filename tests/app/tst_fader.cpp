// One level fader as the operator handles and reads it: where a click takes, and how the
// channel shows the level.
#include "app/fader.h"
#include "tests/support/timerorder.h"

#include <QApplication>
#include <QImage>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QTest>

namespace {

// The fader with the slider's repeat state in view: a click that pages must stop paging
// when the button comes up.
class ProbeFader : public Fader
{
public:
    using Fader::Fader;
    using Fader::repeatAction;
};

constexpr int Strip = 24; // the channel strip on the fader's left; the printed scale covers the rest

bool coloured(QRgb pixel) { return QColor(pixel).hsvSaturation() > 80; }

} // namespace

class TestFader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void clickInStrip_data();
    void clickInStrip();
    void clickBesideThumbDrags_data();
    void clickBesideThumbDrags();
    void pressEndsWhenTheWindowLosesFocus_data();
    void pressEndsWhenTheWindowLosesFocus();
    void channelFillsFromOffUpToThumb_data();
    void channelFillsFromOffUpToThumb();

private:
    std::unique_ptr<ProbeFader> m_fader;
};

void TestFader::initTestCase() { QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion"))); }

void TestFader::init()
{
    m_fader = std::make_unique<ProbeFader>(4);
    m_fader->resize(45, 265);
    m_fader->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_fader.get()));
}

void TestFader::cleanup() { m_fader.reset(); }

void TestFader::clickInStrip_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("fromThumb"); // pixels above (negative) or below the thumb's edge
    QTest::addColumn<int>("expected");

    QTest::newRow("left edge, above") << 26 << 0 << -30 << 21;
    QTest::newRow("right of the groove, above") << 26 << Strip - 2 << -3 << 21;
    QTest::newRow("right of the groove, below") << 26 << Strip - 2 << 3 << 31;
    QTest::newRow("left edge, far below") << 26 << 1 << 90 << 31;
    QTest::newRow("on the groove, above") << 26 << 11 << -40 << 21;
    QTest::newRow("near the top end") << 3 << Strip - 1 << -2 << 0;
    QTest::newRow("near the bottom end") << 50 << 2 << 2 << 52;
    QTest::newRow("under the printed scale") << 26 << Strip + 4 << -30 << 26;
}

void TestFader::clickInStrip()
{
    QFETCH(int, start);
    QFETCH(int, x);
    QFETCH(int, fromThumb);
    QFETCH(int, expected);

    m_fader->setPosition(start);
    const QRect thumb = m_fader->thumbRect();
    const int y = fromThumb < 0 ? thumb.top() + fromThumb : thumb.bottom() + fromThumb;
    QVERIFY(y >= 0 && y < m_fader->height());
    QSignalSpy scrolled(m_fader.get(), &Fader::scrolled);

    QTest::mousePress(m_fader.get(), Qt::LeftButton, {}, QPoint(x, y));
    QCOMPARE(m_fader->position(), expected);
    QTest::mouseRelease(m_fader.get(), Qt::LeftButton, {}, QPoint(x, y));
    QCOMPARE(m_fader->repeatAction(), QAbstractSlider::SliderNoAction);
    QVERIFY(!m_fader->isSliderDown());

    // An operator's move: it reaches the link like any other.
    QCOMPARE(scrolled.count(), expected == start ? 0 : 1);
    if (!scrolled.isEmpty())
        QCOMPARE(scrolled.at(0).at(0).toInt(), 4);
}

void TestFader::clickBesideThumbDrags_data()
{
    QTest::addColumn<int>("x");
    QTest::newRow("on the thumb") << -1;
    QTest::newRow("left of the thumb") << 0;
    QTest::newRow("right of the thumb") << Strip - 1;
}

void TestFader::clickBesideThumbDrags()
{
    QFETCH(int, x);
    m_fader->setPosition(40);
    const QRect thumb = m_fader->thumbRect();
    const QPoint press(x < 0 ? thumb.center().x() : x, thumb.center().y());
    QVERIFY(x < 0 || !thumb.contains(press));
    QSignalSpy pressed(m_fader.get(), &QSlider::sliderPressed);

    QTest::mousePress(m_fader.get(), Qt::LeftButton, {}, press);
    QCOMPARE(pressed.count(), 1);
    QVERIFY(m_fader->isSliderDown());
    QCOMPARE(m_fader->position(), 40);
    // The thumb follows the pointer, wherever across the strip the drag began.
    QTest::mouseMove(m_fader.get(), press - QPoint(0, 80));
    QTest::mouseRelease(m_fader.get(), Qt::LeftButton, {}, press - QPoint(0, 80));
    QVERIFY(!m_fader->isSliderDown());
    QVERIFY2(m_fader->position() < 30, qPrintable(QString::number(m_fader->position())));
    QVERIFY(m_fader->thumbRect().center().y() < press.y() - 70);
}

void TestFader::pressEndsWhenTheWindowLosesFocus_data()
{
    QTest::addColumn<bool>("onThumb");
    QTest::newRow("click in the strip, repeating") << false;
    QTest::newRow("drag of the thumb") << true;
}

void TestFader::pressEndsWhenTheWindowLosesFocus()
{
    QFETCH(bool, onThumb);
    m_fader->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_fader.get()));
    m_fader->setPosition(26);
    const QRect thumb = m_fader->thumbRect();
    QTest::mousePress(m_fader.get(), Qt::LeftButton, {},
                      onThumb ? thumb.center() : QPoint(2, thumb.bottom() + 30));
    QCOMPARE(m_fader->isSliderDown(), onThumb);
    QCOMPARE(m_fader->repeatAction(),
             onThumb ? QAbstractSlider::SliderNoAction : QAbstractSlider::SliderPageStepAdd);
    QSignalSpy released(m_fader.get(), &QSlider::sliderReleased);

    // Another window comes to the front; the operator's release goes to it.
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));

    QCOMPARE(m_fader->repeatAction(), QAbstractSlider::SliderNoAction);
    QVERIFY(!m_fader->isSliderDown());
    QCOMPARE(released.count(), onThumb ? 1 : 0);
    const int position = m_fader->position();
    QSignalSpy moved(m_fader.get(), &QSlider::valueChanged);
    // A repeat still running (500 ms to its first step, then 50 ms apart) would have moved it.
    QVERIFY(letTimersFallDue(std::chrono::milliseconds(1000)));
    QVERIFY(moved.isEmpty());
    QCOMPARE(m_fader->position(), position);
}

void TestFader::channelFillsFromOffUpToThumb_data()
{
    QTest::addColumn<int>("position");
    QTest::newRow("high level") << 6;
    QTest::newRow("middle") << 26;
    QTest::newRow("low level") << 46;
}

void TestFader::channelFillsFromOffUpToThumb()
{
    QFETCH(int, position);
    m_fader->setPosition(position);
    const QRect thumb = m_fader->thumbRect();
    const QImage image = m_fader->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    // Down the middle of the channel, clear of the thumb and of the groove's rounded ends.
    auto colouredRows = [&](int from, int to) {
        int count = 0;
        for (int y = from; y <= to; ++y)
            count += coloured(image.pixel(int(thumb.center().x() * ratio), int(y * ratio))) ? 1 : 0;
        return count;
    };
    const int lowest = m_fader->height() - 5;
    QVERIFY(thumb.top() - 4 > 4 && thumb.bottom() + 4 < lowest);
    QCOMPARE(colouredRows(4, thumb.top() - 4), 0);
    QCOMPARE(colouredRows(thumb.bottom() + 4, lowest), lowest - (thumb.bottom() + 4) + 1);
}

QTEST_MAIN(TestFader)
#include "tst_fader.moc"
