#pragma once

#include "link/protocol/commands.h"

#include <optional>
#include <string>

// The values through which the link's handlers coordinate; one instance for the whole run.
// Every way ReadyToSend and Updating change is a transition named here, and nothing else
// writes them.
class ControllerState
{
public:
    // True when no level or mode command awaits its acknowledgement.
    bool readyToSend() const { return m_readyToSend; }
    // True while a state dump from the unit is being applied to the faders and mode buttons.
    bool updating() const { return m_updating; }
    // Received bytes that do not yet form a complete reply; one char per byte.
    const std::string &rxBuffer() const { return m_rxBuffer; }
    // What the outstanding command sets, for its acknowledgement to confirm; none when no
    // command is outstanding.
    const std::optional<protocol::Setting> &awaited() const { return m_awaited; }

    // The window has loaded: commands may be sent once the link is up.
    void loaded();
    // A level or mode command setting this is about to go out: the channel is taken until it
    // is answered.
    void commandTaken(const protocol::Setting &sets);
    // The unit's "X" answers the outstanding command.
    void acknowledged();
    // The link was closed (watchdog, a link found down) or a new one was made: a command
    // outstanding on the old link can never be acknowledged now.
    void channelReleased();
    // An update another controller sends is being passed on: no command may go between its
    // frames until it is over (or the link is gone).
    void relayBegan() { m_relaying = true; }
    void relayEnded() { m_relaying = false; }
    bool relaying() const { return m_relaying; }

    // Holds Updating True while a state dump is applied; nothing is sent meanwhile.
    class ApplyingStateDump
    {
    public:
        explicit ApplyingStateDump(ControllerState &state);
        ~ApplyingStateDump();
        ApplyingStateDump(const ApplyingStateDump &) = delete;
        ApplyingStateDump &operator=(const ApplyingStateDump &) = delete;

    private:
        ControllerState &m_state;
    };

    // What the reply assembly left over after the last chunk.
    void keepRxBuffer(std::string rest) { m_rxBuffer = std::move(rest); }
    // A new link starts with no partial reply.
    void clearRxBuffer() { m_rxBuffer.clear(); }

private:
    bool m_readyToSend = false;
    bool m_updating = false;
    bool m_relaying = false;
    std::optional<protocol::Setting> m_awaited;
    std::string m_rxBuffer;
};
