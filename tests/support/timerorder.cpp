/*
 * Starts a precise single-shot timer due after span and waits on its signal, allowing 10 s beyond
 * span.
 */
#include "tests/support/timerorder.h"

#include <QSignalSpy>
#include <QTimer>

bool letTimersFallDue(std::chrono::milliseconds span)
{
    QTimer marker;
    marker.setSingleShot(true);
    marker.setTimerType(Qt::PreciseTimer);
    QSignalSpy fired(&marker, &QTimer::timeout);
    marker.start(span);
    return fired.wait(static_cast<int>(span.count()) + 10000);
}
