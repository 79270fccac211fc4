#pragma once

#include "link/sessionparts.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>

// How long the link waits; tests shorten these, the programs choose their own.
struct LinkTiming
{
    std::chrono::milliseconds connectWait{2000};
    std::chrono::milliseconds watchdogAfterConnect{2000};
};

// How a connect waits for the link.
enum class ConnectWait {
    // The window's way: the full connect wait, every event handled meanwhile, then one look
    // at the socket.
    Full,
    // Done as soon as the link is up or has failed, the connect wait being the longest it
    // may take; nothing waits inside the call.
    UntilConnected,
};

// Opening the control connection, the response watchdog that drops it when the unit does not
// acknowledge a command in time, and showing a link that the unit's side ended.
class LinkConnection : public QObject
{
    Q_OBJECT

public:
    LinkConnection(const SessionParts &parts, LinkTiming timing, ConnectWait wait);

    // What Connect does with the host and the port text.
    void connectTo(const QString &host, const QString &port);
    void Timer1_Timer();

signals:
    // The connect found the link up and asked the unit for its state.
    void connected();
    // The connect found the link down; `why` tells how ("not connected: ..." with the system's word).
    void connectFailed(const QString &why);
    // A link that was up is gone: the unit did not acknowledge in time, or the connection
    // ended without this side closing it.
    void lost(const QString &why);
    // The state dump command went out.
    void stateAsked();

private:
    // Lets every handler run meanwhile, a second Connect included.
    void waitProcessingEvents(std::chrono::milliseconds wait);
    void finishConnect();
    void sockMain_Connected();
    void sockMain_ConnectionFailed();
    // The unit closed a link that was up, or an error ended it.
    void sockMain_ConnectionLost();
    void connectWaitOver();

    SessionParts m_parts;
    LinkTiming m_timing;
    ConnectWait m_wait;
    // For ConnectWait::UntilConnected: the longest a connect may take.
    QTimer m_connectDeadline;
    // Connect presses whose wait is running; a second press can come inside the first's wait.
    int m_connectWaits = 0;
};
