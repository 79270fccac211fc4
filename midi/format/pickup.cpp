/*
 * Soft takeover for one control. unitReported tracks the unit's position and ends the pickup when
 * a report is not an echo of a position this control applied. controlMoved decides whether a move
 * is applied and records applied positions, oldest first, in a bounded queue.
 */
#include "midi/format/pickup.h"

#include <algorithm>
#include <cstdlib>

namespace midi {

namespace {

// Gives 1 above the unit, -1 below it and 0 on it.
int side(int position, int unit) { return (position > unit) - (position < unit); }

} // namespace

void Pickup::unitReported(int position)
{
    const auto applied = m_applied.begin() + static_cast<std::ptrdiff_t>(m_appliedCount);
    const auto echo = std::find(m_applied.begin(), applied, position);
    if (m_pickedUp && echo != applied) {
        // This control's own change coming back; the ones sent before it are past.
        m_appliedCount = static_cast<std::size_t>(applied - echo - 1);
        std::copy(echo + 1, applied, m_applied.begin());
    } else if (m_unit != position) {
        m_pickedUp = false;
        m_appliedCount = 0;
    }
    m_unit = position;
}

bool Pickup::controlMoved(int position)
{
    if (!m_pickedUp && picksUp(position))
        m_pickedUp = true;
    m_control = position;
    if (!m_pickedUp)
        return false;
    if (m_appliedCount > 0 && m_applied[m_appliedCount - 1] == position)
        return true;
    // When the queue is full, the oldest position is dropped to make room.
    if (m_appliedCount == m_applied.size()) {
        std::copy(m_applied.begin() + 1, m_applied.end(), m_applied.begin());
        --m_appliedCount;
    }
    m_applied[m_appliedCount++] = position;
    return true;
}

bool Pickup::picksUp(int position) const
{
    if (!m_unit)
        return false;
    if (std::abs(position - *m_unit) <= PickupDistance)
        return true;
    // A crossing: with the unit at 50, a last place of 40 and a move to 60, the sides differ and
    // the control picks up.
    return m_control && side(position, *m_unit) != side(*m_control, *m_unit);
}

} // namespace midi
