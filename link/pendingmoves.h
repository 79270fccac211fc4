#pragma once

#include "link/protocol/texts.h"

#include <array>
#include <optional>
#include <vector>

// Fader moves the one-command rule held back while a command awaited its acknowledgement.
// Without them the unit would keep the first position of a quick drag while the fader shows
// the last. Each way a mark is made or forgotten is a transition named here.
class PendingMoves
{
public:
    static constexpr int Faders = protocol::Channels;

    // A move was dropped while another command was outstanding: the fader is sent later.
    void moveDropped(int fader);
    // A level command went out for the fader at this position.
    void levelSent(int fader, int position);
    // A state dump set the fader: the unit now holds what it shows.
    void stateDumpSet(int fader, int position);
    // The link was closed, or Local is shown: nothing held back may go out any more.
    void forgetAll();
    bool isMarked(int fader) const;

    // The fader to send now, in the order first marked, each taken off the list; faders
    // whose position (read through `positionOf`) the unit already holds are dropped on the way.
    template <typename PositionOf>
    std::optional<int> takeNext(PositionOf positionOf)
    {
        while (!m_marked.empty()) {
            const int fader = m_marked.front();
            m_marked.erase(m_marked.begin());
            if (m_unitHolds[static_cast<std::size_t>(fader)] != positionOf(fader))
                return fader;
        }
        return std::nullopt;
    }

private:
    void forget(int fader);

    std::vector<int> m_marked;
    // The position last sent for each fader or applied from a state dump.
    std::array<std::optional<int>, Faders> m_unitHolds{};
};
