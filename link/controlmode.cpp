#include "link/controlmode.h"

#include "link/commandchannel.h"
#include "link/modebuttons.h"
#include "link/protocol/commands.h"

ControlMode::ControlMode(CommandChannel &channel, ModeButtons &modeButtons)
    : m_channel(channel)
    , m_modeButtons(modeButtons)
{
}

void ControlMode::Command6_Click() { changeMode(protocol::Mode::Remote); }

void ControlMode::Command7_Click() { changeMode(protocol::Mode::Local); }

void ControlMode::changeMode(protocol::Mode mode)
{
    if (!m_channel.requireConnection())
        return;
    // Busy: the click is neither sent nor remembered, and the colours stay.
    if (!m_channel.isFree())
        return;
    m_channel.send(protocol::modeCommand(mode));
    // Shown before the unit acknowledges; its next mode report or state dump corrects it.
    m_modeButtons.show(mode);
}
