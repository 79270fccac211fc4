#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <vector>

// A 1 ms repeating timer on the calling thread, the window's: how late each tick came, which
// is how long the thread's events kept it waiting.
class TimerLateness
{
public:
    TimerLateness();

    void start();
    void stop();
    // Seconds each tick came after the 1 ms it was due, since the last start().
    std::vector<double> &lateness() { return m_lateness; }

private:
    void tick();

    QTimer m_timer;
    QElapsedTimer m_sinceLastTick;
    std::vector<double> m_lateness;
};
