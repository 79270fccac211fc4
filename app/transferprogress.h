#pragma once

#include <QDialog>

#include <chrono>

class QLabel;
class QProgressBar;
class QPushButton;
class UnitSession;

// A small window over the main one while an update is on its way to a unit that takes it
// slowly: the bytes the unit's host has acknowledged, of the total, and the rate. It shows
// only once a transfer has taken longer than a moment and never takes the keyboard or blocks
// the main window. When the host has acknowledged every byte it says so and stays until the
// operator closes it; when the link ends first it goes away by itself. It has no Cancel:
// stopping part of the way would leave the unit with half an update.
class TransferProgress : public QDialog
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds ShowAfter{500};

    TransferProgress(const UnitSession &session, QWidget *parent, std::chrono::milliseconds showAfter = ShowAfter);

private:
    void start(qint64 size);
    // Shows the session's transfer's figures: it alone counts the bytes and the time.
    void progress();
    void end(bool complete);

    const UnitSession &m_session;
    std::chrono::milliseconds m_showAfter;
    QLabel *m_caption;
    QProgressBar *m_bar;
    QPushButton *m_close;
    // Closed by the operator: stays closed until the next transfer.
    bool m_dismissed = false;
};
