#pragma once

#include "benchmarks/simunitprocess.h"
#include "link/unitsession.h"
#include "scenes/show.h"

#include <QStringList>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Units for the scene recall figures: each a klv640-sim of its own on consecutive loopback
// addresses, each worked through a UnitSession of its own as klv640ctl works a unit, all on the
// benchmarks' one event loop. A recall goes to every unit at once through UnitRecall, and the
// level commands each session put on the wire are timed, with the acknowledgement of each.
class RecallUnits
{
public:
    using Clock = std::chrono::steady_clock;

    // What one unit's session sent during the last recall.
    struct Traffic
    {
        std::vector<Clock::time_point> levelsSent;
        // From a level command handed to the socket until the session took its "X".
        std::vector<Clock::duration> acknowledgements;
        std::optional<Clock::time_point> awaiting;
    };

    RecallUnits(int firstAddress, int count);
    ~RecallUnits();
    RecallUnits(const RecallUnits &) = delete;
    RecallUnits &operator=(const RecallUnits &) = delete;

    // Starts every unit with these switches besides --listen and connects a session to each,
    // until its state is read; an empty text, or what went wrong.
    std::string start(const QStringList &switches);

    // Recalls `levels` on every unit at once, with `fade`; an empty text once every unit is
    // recalled with each of `moved` level commands sent, or what went wrong. Timed from the
    // recalls' start until the last of them has read its unit back.
    std::string recall(const Levels &levels, std::chrono::milliseconds fade, int moved);
    Clock::duration lastRecallTime() const { return m_lastRecallTime; }
    const Traffic &traffic(int unit) const { return m_units.at(static_cast<std::size_t>(unit))->traffic; }

private:
    struct Unit
    {
        explicit Unit(const QString &address);
        SimUnitProcess sim;
        UnitSession session;
        Traffic traffic;
    };

    std::vector<std::unique_ptr<Unit>> m_units;
    Clock::duration m_lastRecallTime{};
    // Wakes the waiting loop now and then, so that a unit that never answers cannot hang it.
    QTimer m_wakeUp;
};
