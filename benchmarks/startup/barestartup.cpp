// A bare Qt program with a window of as many widgets of the same kinds as the controller's,
// laid out alike, shown in the same style and ended the same way: what such a window costs
// any program, the reference for the controller's start-up. With --design-fonts its widgets
// take the controller's design fonts and their substitutes, to show what those cost.
#include "app/designfonts.h"
#include "benchmarks/startup/firstpaintquit.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QStyleFactory>

#include <cstring>

namespace {

struct Font
{
    const char *family;
    qreal points;
};

bool designFonts = false;

template <typename Widget>
Widget *place(Widget *widget, QRect geometry, Font font)
{
    widget->setGeometry(geometry);
    if (designFonts) {
        QFont design(QString::fromLatin1(font.family));
        design.setPointSizeF(font.points);
        widget->setFont(design);
    }
    return widget;
}

void buildWidgets(QWidget *window)
{
    constexpr Font Sans12{"MS Sans Serif", 12};
    constexpr Font Sans975{"MS Sans Serif", 9.75};
    constexpr Font Sans825{"MS Sans Serif", 8.25};
    constexpr Font Calibri1425{"Calibri", 14.25};
    constexpr Font Calibri12{"Calibri", 12};
    constexpr Font Narrow825{"Arial Narrow", 8.25};

    // The frame around the faders: a plain widget.
    place(new QWidget(window), {16, 60, 513, 305}, Sans975);
    // Four labels in the top row, six channel captions and one heading.
    const QRect topLabels[4] = {{0, 20, 81, 17}, {196, 20, 37, 21}, {392, 20, 53, 17}, {444, 20, 101, 21}};
    for (const QRect &geometry : topLabels)
        place(new QLabel(QStringLiteral("Label"), window), geometry, Sans12);
    for (int i = 0; i < 6; ++i)
        place(new QLabel(QStringLiteral("Input"), window), {44 + 76 * i, 72, 59, 20}, Calibri1425);
    place(new QLabel(QStringLiteral("Heading"), window), {232, 372, 73, 21}, Calibri1425);
    // Six faders with ten scale boxes each.
    for (int fader = 0; fader < 6; ++fader) {
        const int left = 60 + 76 * fader;
        place(new QSlider(Qt::Vertical, window), {left, 96, 45, 265}, Sans975)->setRange(0, 52);
        for (int mark = 0; mark < 10; ++mark) {
            auto *scale = place(new QLineEdit(QString::number(12 - 6 * mark), window),
                                {left + 24, 104 + 26 * mark, 17, 16}, Narrow825);
            scale->setFrame(false);
        }
    }
    // Two fields at the top and two displays below the window's initial bottom edge.
    place(new QLineEdit(QStringLiteral("0.0.0.0"), window), {88, 20, 97, 19}, Sans975);
    place(new QLineEdit(QStringLiteral("10001"), window), {232, 20, 49, 19}, Sans975);
    place(new QLineEdit(QStringLiteral("0"), window), {32, 516, 217, 39}, Sans825);
    place(new QLineEdit(QStringLiteral("0"), window), {268, 512, 191, 43}, Sans825);
    // Three buttons in view and four below it.
    const std::pair<QRect, Font> buttons[7] = {
        {{296, 12, 81, 33}, Sans975},  {{200, 400, 61, 33}, Calibri12}, {{272, 400, 61, 33}, Calibri12},
        {{92, 464, 81, 33}, Sans975},  {{312, 464, 81, 33}, Sans975},   {{428, 468, 81, 33}, Sans825},
        {{520, 468, 81, 33}, Sans825},
    };
    for (const auto &[geometry, font] : buttons)
        place(new QPushButton(QStringLiteral("Button"), window), geometry, font);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    designFonts = argc > 1 && std::strcmp(argv[1], "--design-fonts") == 0;
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    if (designFonts)
        installDesignFontSubstitutes();
    const FirstPaintQuit quit;
    QWidget window;
    window.resize(549, 442);
    buildWidgets(&window);
    window.show();
    return application.exec();
}
