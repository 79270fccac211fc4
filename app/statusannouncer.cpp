/*
 * Makes screen readers hear a label's new text. Whenever a watched label paints, text that differs
 * from its accessible description is copied there, a DescriptionChanged event is sent, and
 * announced is emitted.
 */
#include "app/statusannouncer.h"

#include <QAccessible>
#include <QEvent>
#include <QLabel>

StatusAnnouncer::StatusAnnouncer(std::initializer_list<QLabel *> labels, QObject *parent)
    : QObject(parent)
{
    for (QLabel *label : labels) {
        // The caption at start is read with the label, not announced.
        label->setAccessibleDescription(label->text());
        label->installEventFilter(this);
    }
}

bool StatusAnnouncer::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Paint) {
        auto *label = static_cast<QLabel *>(watched);
        if (label->accessibleDescription() != label->text()) {
            label->setAccessibleDescription(label->text());
            QAccessibleEvent changed(label, QAccessible::DescriptionChanged);
            QAccessible::updateAccessibility(&changed);
            emit announced(label);
        }
    }
    // The event is always passed on, never consumed, so the label still paints.
    return QObject::eventFilter(watched, event);
}
