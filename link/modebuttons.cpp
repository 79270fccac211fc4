/*
 * Paints the two mode buttons from the application palette: the shown mode's button gets the
 * highlight colour with a highlighted-text caption, and the other gets the plain button colours.
 */
#include "link/modebuttons.h"

#include <QApplication>
#include <QPushButton>

namespace ModeButtons {

namespace {

QColor systemColour(Face face)
{
    const QPalette system = QApplication::palette();
    return face == Face::Highlight ? system.color(QPalette::Highlight) : system.color(QPalette::Button);
}

} // namespace

void paint(QPushButton *button, Face face)
{
    const QPalette system = QApplication::palette();
    QPalette palette = button->palette();
    palette.setColor(QPalette::Button, systemColour(face));
    // Keep the caption readable on the highlight colour.
    palette.setColor(QPalette::ButtonText, system.color(face == Face::Highlight ? QPalette::HighlightedText
                                                                                : QPalette::ButtonText));
    button->setPalette(palette);
}

bool shows(const QPushButton *button, Face face)
{
    // Reads the mode off the paint: true only while the button's colour equals what the current
    // application palette gives for that face.
    return button->palette().color(QPalette::Button) == systemColour(face);
}

// The Local button is coloured first in both cases.
void showRemote(QPushButton *remote, QPushButton *local)
{
    paint(local, Face::ButtonFace);
    paint(remote, Face::Highlight);
}

void showLocal(QPushButton *remote, QPushButton *local)
{
    paint(local, Face::Highlight);
    paint(remote, Face::ButtonFace);
}

void show(protocol::Mode mode, QPushButton *remote, QPushButton *local)
{
    // Any mode other than Remote is painted as Local.
    if (mode == protocol::Mode::Remote)
        showRemote(remote, local);
    else
        showLocal(remote, local);
}

} // namespace ModeButtons
