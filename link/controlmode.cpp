#include "link/controlmode.h"

#include "link/commandchannel.h"
#include "link/shownstate.h"

ControlMode::ControlMode(CommandChannel &channel, ShownState &shown)
    : m_channel(channel)
    , m_shown(shown)
{
}

void ControlMode::changeMode(protocol::Mode mode)
{
    if (!m_channel.requireConnection())
        return;
    // Busy: the click is neither sent nor remembered, and the mode shown stays.
    if (!m_channel.isFree())
        return;
    m_channel.send(mode);
    // Shown once the command is on the wire, before the unit acknowledges; its next mode report or state dump corrects it.
    m_shown.showMode(mode);
}
