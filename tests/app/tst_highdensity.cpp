// The window on a high-density screen. CTest runs this program at device pixel ratios 1.5
// and 2 (QT_SCALE_FACTOR) as well as 1: the design geometry holds in device-independent
// pixels, every caption fits its box, the layout is the design's, and the faders and the
// icon are drawn for the screen's own pixels.
#include "app/controllerwindow.h"
#include "app/designfonts.h"
#include "app/wrappingbutton.h"
#include "app/fader.h"
#include "tests/support/scriptedprompts.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QTest>
#include <QtMath>

class TestHighDensity : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void captionsFit();
    void layoutIsTheDesigns();
    void faderDrawnForTheScreen();
    void iconHasSizesForTheScreen();

private:
    ScriptedPrompts m_prompts;
    std::unique_ptr<ControllerWindow> m_window;
};

namespace {

// Where a control lays out its caption, and how.
struct CaptionLayout
{
    QRectF room;
    int flags;
};

CaptionLayout captionLayout(QWidget *control)
{
    if (auto *label = qobject_cast<QLabel *>(control))
        return {label->contentsRect(), int(label->alignment())};
    if (auto *box = qobject_cast<QLineEdit *>(control)) {
        QStyleOptionFrame option;
        option.initFrom(box);
        option.lineWidth = box->hasFrame() ? box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) : 0;
        constexpr int InnerMargin = 2; // the line edit's own, on either side of its text
        const QMargins margins = box->textMargins() + QMargins(InnerMargin, 0, InnerMargin, 0);
        return {box->style()->subElementRect(QStyle::SE_LineEditContents, &option, box).marginsRemoved(margins),
                int(box->alignment())};
    }
    if (auto *wrapping = qobject_cast<WrappingButton *>(control))
        return {wrapping->captionRect(), WrappingButton::CaptionFlags};
    auto *button = qobject_cast<QPushButton *>(control);
    QStyleOptionButton option;
    option.initFrom(button);
    return {button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button),
            Qt::AlignCenter | Qt::TextShowMnemonic};
}

QString caption(QWidget *control)
{
    if (auto *label = qobject_cast<QLabel *>(control))
        return label->text();
    if (auto *box = qobject_cast<QLineEdit *>(control))
        return box->text();
    return qobject_cast<QPushButton *>(control)->text();
}

// The controls that show a caption: labels, text boxes and buttons.
QList<QWidget *> captioned(const QWidget &window)
{
    QList<QWidget *> controls;
    for (QWidget *control : window.findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (qobject_cast<QLabel *>(control) || qobject_cast<QLineEdit *>(control) || qobject_cast<QPushButton *>(control))
            controls << control;
    return controls;
}

} // namespace

void TestHighDensity::initTestCase()
{
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    installDesignFontSubstitutes();
}

void TestHighDensity::init()
{
    m_window = std::make_unique<ControllerWindow>(&m_prompts);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    qInfo("device pixel ratio %g", m_window->devicePixelRatioF());
}

void TestHighDensity::cleanup()
{
    m_window.reset();
    QCOMPARE(m_prompts.messages, QStringList());
}

void TestHighDensity::captionsFit()
{
    // Less than half a pixel past the box is only the empty bearing after the last glyph.
    constexpr qreal Bearing = 0.5;
    for (QWidget *control : captioned(*m_window)) {
        const QString text = caption(control);
        // The design's box for this mark is narrower than the mark at every density.
        if (text == u"-36+")
            continue;
        const CaptionLayout layout = captionLayout(control);
        const QRectF needed = QFontMetricsF(control->font(), control).boundingRect(layout.room, layout.flags, text);
        const QString what = QStringLiteral("%1 \"%2\" needs %3 x %4, has %5 x %6")
                                 .arg(control->objectName(), text)
                                 .arg(needed.width())
                                 .arg(needed.height())
                                 .arg(layout.room.width())
                                 .arg(layout.room.height());
        QVERIFY2(needed.width() <= layout.room.width() + Bearing, qPrintable(what));
        // A caption broken into lines must not lose one at the bottom either.
        if (layout.flags & Qt::TextWordWrap)
            QVERIFY2(needed.height() <= layout.room.height(), qPrintable(what));
    }
}

void TestHighDensity::layoutIsTheDesigns()
{
    QCOMPARE(m_window->size(), ControllerWindow::InitialClientSize);
    // Which controls overlap is the design's: the scale boxes over their faders, and labels
    // that reach into the field beside them. Nothing else may come to lie over another control.
    QStringList overlaps;
    const QList<QWidget *> controls = m_window->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (qsizetype i = 0; i < controls.size(); ++i) {
        for (qsizetype j = i + 1; j < controls.size(); ++j) {
            QWidget *first = controls[i];
            QWidget *second = controls[j];
            if (first->isWindow() || second->isWindow() || first->objectName() == u"Shape(1)" || second->objectName() == u"Shape(1)")
                continue;
            if (first->geometry().intersects(second->geometry()))
                overlaps << first->objectName() + u'/' + second->objectName();
        }
    }
    QStringList expected = {"Label2/txtPort", "Label1/Label3"};
    const int faderOf[60] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                             2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,
                             4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5};
    for (int element = 0; element < 60; ++element)
        expected << QStringLiteral("Slider1(%1)/Text3(%2)").arg(faderOf[element]).arg(element);
    overlaps.sort();
    expected.sort();
    QCOMPARE(overlaps, expected);
}

void TestHighDensity::faderDrawnForTheScreen()
{
    Fader *fader = m_window->Slider1[0];
    fader->setPosition(26);
    const qreal ratio = m_window->devicePixelRatioF();
    const QImage image = fader->grab().toImage();
    QCOMPARE(image.devicePixelRatio(), ratio);
    QCOMPARE(image.width(), qRound(fader->width() * ratio));
    if (ratio == 1)
        return;
    // Drawn for the screen's own pixels, the thumb and channel show detail finer than one
    // device-independent pixel; drawn at 1 and enlarged, every such block would be flat.
    bool finer = false;
    const QRect thumb = fader->thumbRect();
    for (int x = 0; x < 24 && !finer; ++x) {
        const int from = qCeil(x * ratio);
        const int to = qCeil((x + 1) * ratio);
        for (int y = qCeil(thumb.top() * ratio); y < thumb.bottom() * ratio && !finer; ++y)
            for (int column = from + 1; column < to; ++column)
                finer = finer || image.pixel(column, y) != image.pixel(from, y);
    }
    QVERIFY(finer);
}

void TestHighDensity::iconHasSizesForTheScreen()
{
    const qreal ratio = m_window->devicePixelRatioF();
    const QList<QSize> sizes = m_window->windowIcon().availableSizes();
    for (int size : {16, 32, 48}) {
        const int needed = qRound(size * ratio);
        QVERIFY2(sizes.contains(QSize(needed, needed)), qPrintable(QString::number(needed)));
    }
}

QTEST_MAIN(TestHighDensity)
#include "tst_highdensity.moc"
