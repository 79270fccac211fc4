#include "link/controllerstate.h"

void ControllerState::loaded() { m_readyToSend = true; }

void ControllerState::commandTaken() { m_readyToSend = false; }

void ControllerState::acknowledged() { m_readyToSend = true; }

void ControllerState::channelReleased() { m_readyToSend = true; }

ControllerState::ApplyingStateDump::ApplyingStateDump(ControllerState &state)
    : m_state(state)
{
    m_state.m_updating = true;
}

ControllerState::ApplyingStateDump::~ApplyingStateDump() { m_state.m_updating = false; }
