#pragma once

#include "link/linkcontrols.h"

#include <QObject>

// Opening the control connection, and the response watchdog that drops it when the unit
// does not acknowledge a command in time.
class LinkConnection : public QObject
{
    Q_OBJECT

public:
    LinkConnection(const LinkControls &controls, LinkTiming timing, QObject *parent = nullptr);

    void cmdConnect_Click();
    void Timer1_Timer();

private:
    // Lets every handler run meanwhile, a second Connect included.
    void waitProcessingEvents(std::chrono::milliseconds wait);

    LinkControls m_controls;
    LinkTiming m_timing;
};
