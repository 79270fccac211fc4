#pragma once

class ClientSocket;
class CommandWriter;
class ControllerState;
class OperatorPrompts;
class PendingMoves;
class QTimer;
class ShownState;

// The parts of one unit's session that its command channel and its connection both work on,
// owned by the session and handed over as one.
struct SessionParts
{
    ClientSocket &sockMain;
    CommandWriter &writer;
    QTimer &Timer1;
    ShownState &shown;
    OperatorPrompts &prompts;
    ControllerState &state;
    PendingMoves &pendingMoves;
};
