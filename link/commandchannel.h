#pragma once

#include "link/protocol/commands.h"
#include "link/sessionparts.h"

// The one way level and mode commands go out: at most one awaits its acknowledgement "X",
// and the response watchdog guards it.
class CommandChannel
{
public:
    explicit CommandChannel(const SessionParts &parts);

    // True when the socket is connected. Otherwise closes the link, stops the watchdog and
    // asks the operator to connect. A command still outstanding can never be acknowledged
    // once the link is closed, so the channel is free again.
    bool requireConnection();
    // The socket is connected; nothing else is done or shown.
    bool isConnected() const;

    // No command awaits its acknowledgement, no state dump is being applied and no relayed
    // update holds the link.
    bool isFree() const;

    // Sends the command that sets this: takes the channel, writes the bytes, then starts the
    // watchdog, empties the reply display and shows the command, so nothing delays the bytes.
    // The acknowledgement, read from the event loop, always finds all of it set.
    void send(const protocol::Setting &setting);

private:
    SessionParts m_parts;
};
