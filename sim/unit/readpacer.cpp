/*
 * Meters reads with an allowance of bytes. start() resets it to zero and runs a precise timer
 * every TickMs. Each tick adds the elapsed time times the rate, capped at largestTake(), and emits
 * due(). take() grants the whole bytes of the allowance and subtracts them.
 */
#include "sim/unit/readpacer.h"

#include <algorithm>
#include <cmath>

namespace sim {

ReadPacer::ReadPacer(QObject *parent)
    : QObject(parent)
{
    m_tick.setInterval(TickMs);
    m_tick.setTimerType(Qt::PreciseTimer);
    connect(&m_tick, &QTimer::timeout, this, &ReadPacer::topUp);
}

void ReadPacer::setRate(int bytesPerSecond) { m_rate = std::max(bytesPerSecond, 0); }

qint64 ReadPacer::largestTake() const
{
    // Two ticks' worth, rounded up: at 1000 bytes per second, 2 * 1000 * 5 / 1000 gives 10 bytes.
    // At very low rates it is still at least 1.
    return std::max<qint64>(1, static_cast<qint64>(std::ceil(2.0 * m_rate * TickMs / 1000.0)));
}

void ReadPacer::start()
{
    m_allowance = 0;
    if (!isLimited())
        return;
    m_clock.start();
    m_tick.start();
}

void ReadPacer::stop() { m_tick.stop(); }

qint64 ReadPacer::take(qint64 available)
{
    if (!isLimited())
        return available;
    const qint64 granted = std::min(available, static_cast<qint64>(m_allowance));
    m_allowance -= static_cast<double>(granted);
    return granted;
}

void ReadPacer::topUp()
{
    const double seconds = static_cast<double>(m_clock.nsecsElapsed()) / 1e9;
    m_clock.start();
    m_allowance = std::min(m_allowance + seconds * m_rate, static_cast<double>(largestTake()));
    emit due();
}

} // namespace sim
