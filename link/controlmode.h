#pragma once

#include "link/protocol/mode.h"

class CommandChannel;
class ShownState;

// The Remote and Local buttons: each sends its mode command and shows that mode at once.
class ControlMode
{
public:
    ControlMode(CommandChannel &channel, ShownState &shown);

    void changeMode(protocol::Mode mode);

private:
    CommandChannel &m_channel;
    ShownState &m_shown;
};
