#pragma once

#include "link/linkcontrols.h"

#include <string>

// The one way level and mode commands go out: at most one awaits its acknowledgement "X",
// and the response watchdog guards it.
class CommandChannel
{
public:
    explicit CommandChannel(const LinkControls &controls);

    // True when the socket is connected. Otherwise closes the link, stops the watchdog and
    // asks the operator to connect. A command still outstanding can never be acknowledged
    // once the link is closed, so the channel is free again.
    bool requireConnection();

    // No command awaits its acknowledgement and no state dump is being applied.
    bool isFree() const;

    // Empties the reply display, shows the command, starts the watchdog and takes the
    // channel, all before the bytes go to the socket, so the acknowledgement always finds
    // them set.
    void send(const std::string &command);

private:
    LinkControls m_controls;
};
