#pragma once

#include "link/fader.h"
#include "link/protocol/replyassembly.h"

class ClientSocket;
class ControllerState;
class ModeButtons;
class QLineEdit;
class QTimer;

// Takes what the unit sends, assembles its replies and applies them: an acknowledgement
// releases the outstanding command, a mode report recolours the mode buttons, a state dump
// sets the faders and the mode.
class ReplyHandling
{
public:
    ReplyHandling(ClientSocket &sockMain, QTimer &Timer1, QLineEdit *Text2, const Faders &Slider1,
                  ModeButtons &modeButtons, ControllerState &state);

    void sockMain_DataArrival();
    void ApplyStateDump(const protocol::StateDump &dump);

private:
    ClientSocket &m_sockMain;
    QTimer &m_Timer1;
    QLineEdit *m_Text2;
    Faders m_Slider1;
    ModeButtons &m_modeButtons;
    ControllerState &m_state;
};
