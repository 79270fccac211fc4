#pragma once

#include "link/protocol/mode.h"

#include <optional>
#include <utility>
#include <vector>

// Levels and a mode a client asked for that cannot go out yet. Levels wait behind an
// outstanding state request: its dump tells the unit as it was when asked, and would put the
// old levels back in place of these. A mode waits behind that and behind an outstanding command.
class HeldRequests
{
public:
    // Channel index and position, in the order each channel was first asked for.
    using Levels = std::vector<std::pair<int, int>>;

    // The latest position asked for a channel replaces the one held; it keeps its place.
    void holdLevel(int index, int position);
    void holdMode(protocol::Mode mode) { m_mode = mode; }
    // The one asked for directly replaces whatever mode was held.
    void dropMode() { m_mode.reset(); }

    Levels takeLevels() { return std::exchange(m_levels, {}); }
    std::optional<protocol::Mode> takeMode() { return std::exchange(m_mode, std::nullopt); }
    bool holdsMode() const { return m_mode.has_value(); }
    bool holdsLevel(int index) const;
    // The link went: nothing held may reach the next one.
    void forgetAll();

private:
    Levels m_levels;
    std::optional<protocol::Mode> m_mode;
};
