/*
 * Ends the application after the first paint of any top-level window, watched through an
 * application-wide event filter installed on construction.
 */
#include "benchmarks/startup/firstpaintquit.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

FirstPaintQuit::FirstPaintQuit() { QCoreApplication::instance()->installEventFilter(this); }

bool FirstPaintQuit::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_quitting && event->type() == QEvent::Paint && watched->isWidgetType()
        && static_cast<QWidget *>(watched)->isWindow()) {
        m_quitting = true;
        // Queued, so the quit runs only after this paint event has been delivered.
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    }
    return false;
}
