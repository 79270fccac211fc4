/*
 * Records, on each tick of a precise 1 ms repeating timer, how far the gap since the previous tick
 * (or since start) went past 1 ms.
 */
#include "benchmarks/timerlateness.h"

#include <algorithm>

namespace {

constexpr int IntervalMs = 1;

} // namespace

TimerLateness::TimerLateness()
{
    m_timer.setInterval(IntervalMs);
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
}

void TimerLateness::start()
{
    m_lateness.clear();
    m_sinceLastTick.start();
    m_timer.start();
}

void TimerLateness::stop() { m_timer.stop(); }

void TimerLateness::tick()
{
    const double gap = static_cast<double>(m_sinceLastTick.nsecsElapsed()) / 1e9;
    m_sinceLastTick.start();
    // An early tick counts as zero; a 1.3 ms gap records 0.0003 s.
    m_lateness.push_back(std::max(0.0, gap - IntervalMs / 1000.0));
}
