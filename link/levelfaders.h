#pragma once

#include "link/fader.h"

class CommandChannel;
class ModeButtons;
class OperatorPrompts;

// The six level faders: each move by the operator shows its level and, when the link, the
// mode and the one-command rule allow, sets that channel on the unit.
class LevelFaders
{
public:
    LevelFaders(const Faders &Slider1, CommandChannel &channel, const ModeButtons &modeButtons,
                OperatorPrompts &prompts);

    void Slider1_Scroll(int index);

private:
    Faders m_Slider1;
    CommandChannel &m_channel;
    const ModeButtons &m_modeButtons;
    OperatorPrompts &m_prompts;
};
