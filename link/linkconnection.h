#pragma once

#include "link/fader.h"

#include <chrono>

class ClientSocket;
class ControllerState;
class OperatorPrompts;
class PendingMoves;
class QLabel;
class QLineEdit;
class QTimer;

// How long the link waits; tests shorten these, the program uses the defaults.
struct LinkTiming
{
    std::chrono::milliseconds connectWait{2000};
    std::chrono::milliseconds watchdogAfterConnect{2000};
};

// Opening the control connection, the response watchdog that drops it when the unit does not
// acknowledge a command in time, and showing a link that the unit's side ended.
class LinkConnection
{
public:
    // What Connect reads, shows and starts.
    struct Controls
    {
        QLineEdit *txtHost = nullptr;
        QLineEdit *portField = nullptr; // txtPort
        QLabel *Label3 = nullptr;
        Faders Slider1{};
        QTimer *Timer1 = nullptr;
        ClientSocket *sockMain = nullptr;
    };

    LinkConnection(const Controls &controls, OperatorPrompts &prompts, ControllerState &state,
                   PendingMoves &pendingMoves, LinkTiming timing);

    void cmdConnect_Click();
    void Timer1_Timer();
    // The unit closed a link that was up, or an error ended it.
    void sockMain_ConnectionLost();

private:
    // Lets every handler run meanwhile, a second Connect included.
    void waitProcessingEvents(std::chrono::milliseconds wait);

    Controls m_controls;
    OperatorPrompts &m_prompts;
    ControllerState &m_state;
    PendingMoves &m_pendingMoves;
    LinkTiming m_timing;
    // Connect presses whose wait is running; a second press can come inside the first's wait.
    int m_connectWaits = 0;
};
