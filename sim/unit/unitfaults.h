#pragma once

namespace sim {

// Ways the simulated unit can misbehave, one switch per fault; all off by default.
// Commands are counted from 1 on each connection, the dump command included.
struct UnitFaults
{
    int ackDelayMs = 0;     // acknowledgements go out this many milliseconds late
    bool noAck = false;     // level and mode commands are taken but never acknowledged
    int ignoreEveryNth = 0; // every Nth command is neither taken nor answered; 0: none
    int chunkSize = 0;      // every reply goes out in pieces of this many bytes; 0: whole
    bool join = false;      // a reply is held back and goes out in one write with the next one
    int closeAfter = 0;     // the unit drops the connection after this many commands; 0: never
    int closeAfterBytes = 0; // the unit drops the connection once it has read this many bytes; 0: never
    int acceptDelayMs = 0;  // a new connection is taken up only this many milliseconds later
    bool garbage = false;   // random bytes that fit no reply go out before each reply
    int stallAfterBytes = 0; // the unit reads no more than this many bytes of a connection; 0: all
};

} // namespace sim
