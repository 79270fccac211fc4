#pragma once

class CommandChannel;
class OperatorPrompts;
class PendingMoves;
class ShownState;

// What a move of a fader does: when the link, the mode and the one-command rule allow, the
// level is set on the unit and then shown; otherwise it is shown at once all the same.
class LevelCommands
{
public:
    // Whether a level goes to a unit that shows Local: the window refuses it, a script may
    // insist.
    enum class InLocal { Refuse, Send };

    LevelCommands(CommandChannel &channel, ShownState &shown, OperatorPrompts &prompts, PendingMoves &pendingMoves);

    // The operator moved fader `index` (channel index + 1) to `position`.
    void moveTo(int index, int position, InLocal inLocal = InLocal::Refuse);
    // The acknowledgement freed the channel: the first move held back meanwhile goes out now,
    // for the position its fader stands at, unless the unit already holds that.
    void sendHeldBackMove();

private:
    void sendLevel(int index, int position);

    CommandChannel &m_channel;
    ShownState &m_shown;
    OperatorPrompts &m_prompts;
    PendingMoves &m_pendingMoves;
};
