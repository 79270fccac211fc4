/*
 * Marks form a first-marked list without duplicates. m_unitHolds remembers, for each fader, what
 * the unit was last sent or given by a dump, so takeNext can skip faders that need nothing.
 */
#include "link/pendingmoves.h"

#include <algorithm>

void PendingMoves::moveDropped(int fader)
{
    if (std::find(m_marked.begin(), m_marked.end(), fader) == m_marked.end())
        m_marked.push_back(fader);
}

void PendingMoves::levelSent(int fader, int position) { m_unitHolds[static_cast<std::size_t>(fader)] = position; }

void PendingMoves::stateDumpSet(int fader, int position)
{
    m_unitHolds[static_cast<std::size_t>(fader)] = position;
    forget(fader);
}

// Clears only the marks; what the unit holds stays known.
void PendingMoves::forgetAll() { m_marked.clear(); }

bool PendingMoves::isMarked(int fader) const
{
    return std::find(m_marked.begin(), m_marked.end(), fader) != m_marked.end();
}

void PendingMoves::forget(int fader) { m_marked.erase(std::remove(m_marked.begin(), m_marked.end(), fader), m_marked.end()); }
