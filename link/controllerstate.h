#pragma once

#include <string>

// The values through which the window's handlers coordinate; one instance for the whole run.
struct ControllerState
{
    // True when no level or mode command awaits its acknowledgement.
    bool readyToSend = false;
    // True while a state dump from the unit is being applied to the faders and mode buttons.
    bool updating = false;
    // Received bytes that do not yet form a complete reply; one char per byte.
    std::string rxBuffer;
};
