/*
 * Holds at most one position per channel, kept in the order channels were first held, plus one
 * optional mode; forgetAll empties both.
 */
#include "link/heldrequests.h"

#include <algorithm>

void HeldRequests::holdLevel(int index, int position)
{
    const auto held =
        std::find_if(m_levels.begin(), m_levels.end(), [index](const auto &level) { return level.first == index; });
    // Holding 3 at 10, then 5 at 4, then 3 at 12 leaves (3,12), (5,4).
    if (held == m_levels.end())
        m_levels.emplace_back(index, position);
    else
        held->second = position;
}

bool HeldRequests::holdsLevel(int index) const
{
    return std::any_of(m_levels.begin(), m_levels.end(), [index](const auto &level) { return level.first == index; });
}

void HeldRequests::forgetAll()
{
    m_levels.clear();
    m_mode.reset();
}
