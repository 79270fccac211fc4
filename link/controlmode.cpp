#include "link/controlmode.h"

#include "link/commandchannel.h"
#include "link/modebuttons.h"
#include "link/protocol/commands.h"

#include <QPushButton>

ControlMode::ControlMode(const LinkControls &controls, CommandChannel &channel, QObject *parent)
    : QObject(parent)
    , m_controls(controls)
    , m_channel(channel)
{
    connect(m_controls.Command6, &QPushButton::clicked, this, &ControlMode::Command6_Click);
    connect(m_controls.Command7, &QPushButton::clicked, this, &ControlMode::Command7_Click);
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
    ModeButtons::show(mode, m_controls.Command6, m_controls.Command7);
}
