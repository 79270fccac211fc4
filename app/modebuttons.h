#pragma once

#include <QObject>

class QPushButton;
class ShownState;

// Paints the mode the session shows on the two mode buttons: the active one in the system
// highlight colour, the other in the button-face colour, both in the face colour while the
// mode is not yet known. The colours follow the system palette whenever it changes; the mode
// itself is the session's value, so a new palette cannot change what it is taken to be.
class ModeButtons : public QObject
{
    Q_OBJECT

public:
    ModeButtons(QPushButton *Command6, QPushButton *Command7, const ShownState &shown, QObject *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void paint();

    QPushButton *m_remote; // Command6
    QPushButton *m_local;  // Command7
    const ShownState &m_shown;
};
