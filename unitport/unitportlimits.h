#pragma once

#include <QtGlobal>

#include <chrono>

// How far a unit port lets its controllers go. The defaults are the service's; tests may
// choose smaller ones to reach them quickly.
struct UnitPortLimits
{
    // Controllers on one unit port at once, and from one address.
    int controllers = 16;
    int controllersPerAddress = 8;
    // Commands read from one controller and not yet answered; beyond them its bytes wait in the
    // system, which holds the controller back as a busy unit does.
    int queuedCommands = 64;
    // What a controller has not yet taken of what was written to it (queued here or in the
    // system); beyond it, or with it stuck for `stuckOutput`, the controller is closed.
    qint64 unsentBytes = 64 * 1024;
    std::chrono::milliseconds stuckOutput{10000};
    // A command begun and not ended within this is not coming: the controller is closed.
    std::chrono::milliseconds partialCommand{10000};
    // The pause the unit keeps between two writes, so that each reply arrives on its own.
    std::chrono::milliseconds writePause{30};
    // A controller gets an unasked state dump only once it has been this quiet: nothing
    // outstanding, nothing read or written for this long.
    std::chrono::milliseconds quietTime{30};
    // An update without end-of-file record is over once its stream has paused this long (the
    // unit's own rule); the unit's link stays reserved this long after its last byte was taken.
    std::chrono::milliseconds updatePause{500};
    // Bytes of a relayed update written to the unit and not yet taken by its host; the
    // controller's next bytes are read only below this, so it is held to the unit's pace.
    qint64 relayWindow = 8 * 1024;
    // The receive buffer each controller's connection asks the system for (which may double
    // it): what a controller counts as taken runs ahead of the unit by no more than this, the
    // relay window and a read or two.
    int receiveBuffer = 8 * 1024;
    // A relayed update whose unit takes no byte for this long has stalled.
    std::chrono::milliseconds relayStall{2000};
};
