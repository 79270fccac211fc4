#pragma once

#include <QDialog>
#include <QElapsedTimer>

#include <chrono>

class QLabel;
class QProgressBar;
class UnitSession;

// A small window over the main one while an update is on its way to a unit that takes it
// slowly: the bytes the unit's host has acknowledged, of the total, and the rate. It shows
// only once a transfer has taken longer than a moment, never takes the keyboard or blocks the
// main window, and goes away by itself when the watch ends. It has no Cancel: stopping part
// of the way would leave the unit with half an update.
class TransferProgress : public QDialog
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds ShowAfter{500};

    TransferProgress(const UnitSession &session, QWidget *parent, std::chrono::milliseconds showAfter = ShowAfter);

private:
    void start(qint64 total);
    void progress(qint64 delivered);
    void end();

    std::chrono::milliseconds m_showAfter;
    QLabel *m_caption;
    QProgressBar *m_bar;
    QElapsedTimer m_clock;
    qint64 m_total = 0;
    // Closed by the operator: stays closed until the next transfer.
    bool m_dismissed = false;
};
