#pragma once

#include "link/protocol/replyassembly.h"

#include <QByteArray>

#include <vector>

class ControllerState;
class PendingMoves;
class QTimer;
class ShownState;

// Takes what the unit sends, assembles its replies and applies them: an acknowledgement
// releases the outstanding command, a mode report shows the mode, a state dump sets the
// levels and the mode.
class ReplyHandling
{
public:
    ReplyHandling(QTimer &Timer1, ShownState &shown, ControllerState &state,
                  PendingMoves &pendingMoves);

    // Takes one chunk as the socket delivered it; returns the replies it completed, as applied.
    std::vector<protocol::Reply> sockMain_DataArrival(const QByteArray &chunk);
    void ApplyStateDump(const protocol::StateDump &dump);

private:
    void apply(const protocol::Reply &reply, const std::string &shown);

    QTimer &m_Timer1;
    ShownState &m_shown;
    ControllerState &m_state;
    PendingMoves &m_pendingMoves;
};
