#pragma once

#include <QObject>

// Ends the application once its top-level window has been painted for the first time, by a
// quit queued behind that paint, so that the whole first repaint is done before it ends.
class FirstPaintQuit : public QObject
{
    Q_OBJECT

public:
    // Watches every object of the application from here on.
    FirstPaintQuit();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_quitting = false;
};
