#pragma once

#include "link/fader.h"
#include "link/protocol/replyassembly.h"

#include <functional>

class ClientSocket;
class ControllerState;
class ModeButtons;
class PendingMoves;
class QLineEdit;
class QTimer;

// Takes what the unit sends, assembles its replies and applies them: an acknowledgement
// releases the outstanding command, a mode report recolours the mode buttons, a state dump
// sets the faders and the mode.
class ReplyHandling
{
public:
    // channelFreed: runs once an acknowledgement has freed the channel and been shown.
    ReplyHandling(ClientSocket &sockMain, QTimer &Timer1, QLineEdit *Text2, const Faders &Slider1,
                  ModeButtons &modeButtons, ControllerState &state, PendingMoves &pendingMoves,
                  std::function<void()> channelFreed);

    void sockMain_DataArrival();
    void ApplyStateDump(const protocol::StateDump &dump);

private:
    ClientSocket &m_sockMain;
    QTimer &m_Timer1;
    QLineEdit *m_Text2;
    Faders m_Slider1;
    ModeButtons &m_modeButtons;
    ControllerState &m_state;
    PendingMoves &m_pendingMoves;
    std::function<void()> m_channelFreed;
};
