#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace sim {

// Lets the unit take bytes off its connection no faster than a fixed rate, as a slow embedded
// unit does: an allowance that grows with the time that passed, topped up every few
// milliseconds. What the unit does not take stays in the socket, and TCP holds the sender back.
class ReadPacer : public QObject
{
    Q_OBJECT

public:
    static constexpr int TickMs = 5;

    explicit ReadPacer(QObject *parent = nullptr);

    // Bytes per second; 0 takes every byte as it comes.
    void setRate(int bytesPerSecond);
    int rate() const { return m_rate; }
    bool isLimited() const { return m_rate > 0; }
    // The most one take can grant: two ticks' worth, so that a pause never turns into a burst.
    qint64 largestTake() const;

    // Starts topping up the allowance, from nothing; stop() ends it.
    void start();
    void stop();
    // Of `available` bytes, how many may be taken now; they are counted as taken.
    qint64 take(qint64 available);

signals:
    // The allowance grew: a good moment to take bytes.
    void due();

private:
    void topUp();

    int m_rate = 0;
    double m_allowance = 0;
    QTimer m_tick;
    QElapsedTimer m_clock;
};

} // namespace sim
