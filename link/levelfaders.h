#pragma once

#include "link/fader.h"

class CommandChannel;
class ModeButtons;
class OperatorPrompts;
class PendingMoves;

// The six level faders: each move by the operator shows its level and, when the link, the
// mode and the one-command rule allow, sets that channel on the unit.
class LevelFaders
{
public:
    LevelFaders(const Faders &Slider1, CommandChannel &channel, const ModeButtons &modeButtons,
                OperatorPrompts &prompts, PendingMoves &pendingMoves);

    void Slider1_Scroll(int index);
    // The acknowledgement freed the channel: the first move held back meanwhile goes out now,
    // for the position its fader stands at, unless the unit already holds that.
    void sendHeldBackMove();

private:
    void sendLevel(int index, int position);

    Faders m_Slider1;
    CommandChannel &m_channel;
    const ModeButtons &m_modeButtons;
    OperatorPrompts &m_prompts;
    PendingMoves &m_pendingMoves;
};
