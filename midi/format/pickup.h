#pragma once

#include <array>
#include <cstddef>
#include <optional>

// Soft takeover for one control that sets a fader position: a control whose place differs from
// the unit's level must not make the level jump. The control is held off until it picks the
// level up: it comes within PickupDistance positions of the unit's, or it crosses it (its last
// place and this one lie on either side, or this one is on it). A control with no last place yet
// picks up only within the distance. Once picked up, it is followed until the unit's level
// changes by another way in (a scene, another controller, the unit's own panel); then it must
// pick the level up again. The unit's report of a position this control set is no other way in:
// the last few positions applied are remembered to tell them apart, since reports trail a fast
// move. Positions go in as the fader law gives them, from a 7-bit or 14-bit control alike.
namespace midi {

inline constexpr int PickupDistance = 1;
// How many positions applied and not yet reported back are told from other ways in.
inline constexpr std::size_t RememberedMoves = 16;

class Pickup
{
public:
    // The unit reported this position.
    void unitReported(int position);
    // The control moved to this position: true if it is to be applied.
    bool controlMoved(int position);

    bool pickedUp() const { return m_pickedUp; }

private:
    bool picksUp(int position) const;
    bool appliedRecently(int position) const;

    std::optional<int> m_unit;
    std::optional<int> m_control;
    bool m_pickedUp = false;
    // The positions applied and not yet reported back, oldest first, none twice in a row.
    std::array<int, RememberedMoves> m_applied{};
    std::size_t m_appliedCount = 0;
};

} // namespace midi
