#pragma once

#include "link/protocol/mode.h"

class CommandChannel;
class ModeButtons;

// The Remote and Local buttons: each sends its mode command and shows that mode at once.
class ControlMode
{
public:
    ControlMode(CommandChannel &channel, ModeButtons &modeButtons);

    void Command6_Click();
    void Command7_Click();

private:
    void changeMode(protocol::Mode mode);

    CommandChannel &m_channel;
    ModeButtons &m_modeButtons;
};
