/*
 * Implements the named transitions of ControllerState. acknowledged and channelReleased change the
 * same fields in the same way and differ only in the event they name.
 */
#include "link/controllerstate.h"

void ControllerState::loaded() { m_readyToSend = true; }

void ControllerState::commandTaken(const protocol::Setting &sets)
{
    m_readyToSend = false;
    m_awaited = sets;
}

void ControllerState::acknowledged()
{
    m_readyToSend = true;
    m_awaited.reset();
}

void ControllerState::channelReleased()
{
    m_readyToSend = true;
    m_awaited.reset();
}

ControllerState::ApplyingStateDump::ApplyingStateDump(ControllerState &state)
    : m_state(state)
{
    // The destructor clears Updating, so it ends on any exit from the guard's scope, including an
    // exception.
    m_state.m_updating = true;
}

ControllerState::ApplyingStateDump::~ApplyingStateDump() { m_state.m_updating = false; }
