// The mode buttons' caption against the highlighted face: contrast as the accessibility
// guidelines measure it, the caption colour the system palette offers, and the buttons that
// follow a new palette.
#include "app/captioncontrast.h"
#include "app/modebuttons.h"
#include "link/shownstate.h"

#include <QApplication>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>

// The colour functions are checked against data rows. highlightedButtonReads drives real
// ModeButtons through a ShownState and reads the palettes they set.
class TestCaptionContrast : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void contrastRatio_data();
    void contrastRatio();
    void readableCaption_data();
    void readableCaption();
    void highlightedButtonReads_data();
    void highlightedButtonReads();
};

namespace {

// Starts from the application palette and overrides the highlight pair, the button text and the
// window text. Text and BrightText follow windowText too, so every caption candidate other than
// HighlightedText and ButtonText is that one colour. The last two default to black.
QPalette paletteOf(const char *highlight, const char *highlightedText, const char *buttonText = "#000000",
                   const char *windowText = "#000000")
{
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Highlight, QColor(QLatin1String(highlight)));
    palette.setColor(QPalette::HighlightedText, QColor(QLatin1String(highlightedText)));
    palette.setColor(QPalette::ButtonText, QColor(QLatin1String(buttonText)));
    palette.setColor(QPalette::WindowText, QColor(QLatin1String(windowText)));
    palette.setColor(QPalette::Text, QColor(QLatin1String(windowText)));
    palette.setColor(QPalette::BrightText, QColor(QLatin1String(windowText)));
    return palette;
}

} // namespace

void TestCaptionContrast::initTestCase() { QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion"))); }

// Restores the style's standard palette after each test. highlightedButtonReads changes the
// application palette, and later rows read it.
void TestCaptionContrast::cleanup() { QApplication::setPalette(QApplication::style()->standardPalette()); }

void TestCaptionContrast::contrastRatio_data()
{
    QTest::addColumn<QColor>("first");
    QTest::addColumn<QColor>("second");
    QTest::addColumn<double>("ratio");

    // Swapped colours give the same ratio, so the lighter colour is always taken as the numerator:
    // black on white is (1 + 0.05) / (0 + 0.05) = 21.
    QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
    QTest::newRow("white on black") << QColor(Qt::white) << QColor(Qt::black) << 21.0;
    QTest::newRow("same colour") << QColor(0x30, 0x8c, 0xc6) << QColor(0x30, 0x8c, 0xc6) << 1.0;
    // The grey that just reaches 4.5:1 on white, and the one just below it.
    QTest::newRow("#767676 on white") << QColor(0x76, 0x76, 0x76) << QColor(Qt::white) << 4.54;
    QTest::newRow("#777777 on white") << QColor(0x77, 0x77, 0x77) << QColor(Qt::white) << 4.48;
    QTest::newRow("white on a mid blue") << QColor(Qt::white) << QColor(0x30, 0x8c, 0xc6) << 3.69;
}

void TestCaptionContrast::contrastRatio()
{
    QFETCH(QColor, first);
    QFETCH(QColor, second);
    QFETCH(double, ratio);
    const double measured = ::contrastRatio(first, second);
    // The expected values are rounded to two decimals, hence the 0.01 tolerance.
    QVERIFY2(qAbs(measured - ratio) < 0.01, qPrintable(QString::number(measured)));
}

void TestCaptionContrast::readableCaption_data()
{
    QTest::addColumn<QPalette>("palette");
    QTest::addColumn<QColor>("caption");

    // As these rows check, highlighted text is taken if it reaches 4.5:1 on the highlight, then
    // button text, then window text, and otherwise whichever colour scores highest. For example,
    // white on #308cc6 is only 3.69:1, so black button text wins.
    QTest::newRow("white reads on a dark highlight") << paletteOf("#000080", "#ffffff") << QColor(Qt::white);
    QTest::newRow("white on a light highlight: button text") << paletteOf("#cce8ff", "#ffffff")
                                                             << QColor(Qt::black);
    QTest::newRow("white on a mid blue: button text") << paletteOf("#308cc6", "#ffffff") << QColor(Qt::black);
    QTest::newRow("button text too light: window text") << paletteOf("#cce8ff", "#ffffff", "#eeeeee", "#202020")
                                                        << QColor(0x20, 0x20, 0x20);
    QTest::newRow("none reaches 4.5: the best one") << paletteOf("#808080", "#ffffff", "#a0a0a0", "#909090")
                                                    << QColor(Qt::white);
    QTest::newRow("dark theme") << paletteOf("#2a82da", "#000000", "#ffffff", "#ffffff") << QColor(Qt::black);
}

void TestCaptionContrast::readableCaption()
{
    QFETCH(QPalette, palette);
    QFETCH(QColor, caption);
    // The highlight is passed in explicitly, so the choice is tested apart from which button face
    // it will colour.
    QCOMPARE(::readableCaption(palette.color(QPalette::Highlight), palette), caption);
}

void TestCaptionContrast::highlightedButtonReads_data()
{
    QTest::addColumn<QPalette>("palette");
    QTest::newRow("the style's own palette") << QApplication::palette();
    QTest::newRow("light highlight with white text") << paletteOf("#99c9ef", "#ffffff");
}

void TestCaptionContrast::highlightedButtonReads()
{
    QFETCH(QPalette, palette);
    QPushButton remote(QStringLiteral("Remote"));
    QPushButton local(QStringLiteral("Local"));
    ShownState unit;
    // The buttons follow the ShownState. Each showMode call below repaints them, and so does a
    // palette change.
    ModeButtons buttons(&remote, &local, unit);
    unit.showMode(protocol::Mode::Remote);
    // A palette the system changes while the program runs is painted again.
    QApplication::setPalette(palette);

    const QPalette system = QApplication::palette();
    // Both orders run, first with Remote active and then Local, so each button is checked once
    // highlighted and once plain.
    for (auto [active, other] : {std::pair{&remote, &local}, std::pair{&local, &remote}}) {
        unit.showMode(active == &remote ? protocol::Mode::Remote : protocol::Mode::Local);
        const QPalette shown = active->palette();
        // The active face takes the system highlight and a caption of at least 4.5:1. The other
        // button keeps the system button colours untouched.
        QCOMPARE(shown.color(QPalette::Button), system.color(QPalette::Highlight));
        QVERIFY2(::contrastRatio(shown.color(QPalette::Button), shown.color(QPalette::ButtonText)) >= 4.5,
                 qPrintable(shown.color(QPalette::ButtonText).name()));
        QCOMPARE(other->palette().color(QPalette::Button), system.color(QPalette::Button));
        QCOMPARE(other->palette().color(QPalette::ButtonText), system.color(QPalette::ButtonText));
    }
}

QTEST_MAIN(TestCaptionContrast)
#include "tst_captioncontrast.moc"
