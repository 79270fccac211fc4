#include "app/modebuttons.h"

#include "app/captioncontrast.h"
#include "link/shownstate.h"

#include <QApplication>
#include <QEvent>
#include <QPushButton>

namespace {

void paintButton(QPushButton *button, bool active)
{
    const QPalette system = QApplication::palette();
    QPalette palette = button->palette();
    const QColor face = system.color(active ? QPalette::Highlight : QPalette::Button);
    palette.setColor(QPalette::Button, face);
    // Many palettes pair a light highlight with white text: the caption takes the first of the
    // palette's text colours that reads on the face.
    palette.setColor(QPalette::ButtonText, active ? readableCaption(face, system) : system.color(QPalette::ButtonText));
    button->setPalette(palette);
}

} // namespace

ModeButtons::ModeButtons(QPushButton *Command6, QPushButton *Command7, const ShownState &shown, QObject *parent)
    : QObject(parent)
    , m_remote(Command6)
    , m_local(Command7)
    , m_shown(shown)
{
    // Qt tells the application object, not each widget, that the system palette changed.
    QCoreApplication::instance()->installEventFilter(this);
    connect(&shown, &ShownState::modeChanged, this, &ModeButtons::paint);
    paint();
}

bool ModeButtons::eventFilter(QObject *watched, QEvent *event)
{
    // The buttons keep colours of their own, so a new system palette must be painted again.
    if (event->type() == QEvent::ApplicationPaletteChange && watched == QCoreApplication::instance())
        paint();
    return QObject::eventFilter(watched, event);
}

void ModeButtons::paint()
{
    // The Local button is coloured first in every case.
    paintButton(m_local, m_shown.mode() == protocol::Mode::Local);
    paintButton(m_remote, m_shown.mode() == protocol::Mode::Remote);
}
