#pragma once

#include "link/protocol/mode.h"

#include <QObject>

class QPushButton;

// The mode the two mode buttons show: the one the unit last reported or the operator last
// chose, or none yet after start-up.
enum class ShownMode { NotYetKnown, Remote, Local };

// Owns the shown mode and paints it: the active button in the system highlight colour, the
// other in the button-face colour, both in the face colour while the mode is not yet known.
// The colours follow the system palette whenever it changes; the mode is kept as a value, so
// a new palette cannot change what the program takes the mode to be.
class ModeButtons : public QObject
{
    Q_OBJECT

public:
    ModeButtons(QPushButton *Command6, QPushButton *Command7, QObject *parent = nullptr);

    ShownMode shown() const { return m_shown; }
    // The level faders send nothing while this holds.
    bool showsLocal() const { return m_shown == ShownMode::Local; }

    // Start-up: neither mode shown.
    void showNotYetKnown();
    // A mode the unit reported, or the operator chose.
    void show(protocol::Mode mode);

signals:
    void shownChanged(ShownMode shown);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void paint();

    QPushButton *m_remote; // Command6
    QPushButton *m_local;  // Command7
    ShownMode m_shown = ShownMode::NotYetKnown;
};
