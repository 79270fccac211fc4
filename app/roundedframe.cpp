#include "app/roundedframe.h"

#include <QPaintEvent>
#include <QPainter>

RoundedFrame::RoundedFrame(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void RoundedFrame::paintEvent(QPaintEvent *event)
{
    // Only the outline is drawn: a repaint inside it, as every fader move causes, has nothing
    // to draw here.
    if (rect().adjusted(Radius + 1, Radius + 1, -Radius - 1, -Radius - 1).contains(event->rect()))
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Qt has no "application workspace" role; Mid is the neutral grey it stands for.
    painter.setPen(QPen(palette().color(QPalette::Mid), 1));
    painter.setBrush(Qt::NoBrush);
    const QRectF outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.drawRoundedRect(outline, Radius, Radius);
}
