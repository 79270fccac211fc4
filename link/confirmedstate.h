#pragma once

#include "link/protocol/commands.h"
#include "link/protocol/texts.h"
#include "link/protocol/mode.h"
#include "link/protocol/replies.h"

#include <QObject>

#include <array>
#include <optional>

// The unit's levels and mode as the unit itself confirmed them: what it acknowledged (a level
// or mode command's "X", with the value that command carried) or reported (a state dump, a
// mode report). A command sent but not acknowledged sets nothing, and nothing is known while
// the link is down. What a window shows may run ahead of this (ShownState); what a service
// reports as the unit's state is this.
class ConfirmedState : public QObject
{
    Q_OBJECT

public:
    using Levels = std::array<std::optional<int>, protocol::Channels>;

    explicit ConfirmedState(QObject *parent = nullptr);

    // Positions, index 0 to 5 for channels 1 to 6; none where the unit has not told.
    const Levels &levels() const { return m_levels; }
    std::optional<int> level(int index) const { return m_levels[static_cast<std::size_t>(index)]; }
    std::optional<protocol::Mode> mode() const { return m_mode; }

    // The unit acknowledged the command that sets this.
    void acknowledged(const protocol::Setting &setting);
    void modeReported(protocol::Mode mode);
    // A position the dump does not give keeps what was confirmed before.
    void stateDumped(const protocol::StateDump &dump);
    // The link went or a new one began: nothing is known until the unit tells again.
    void forget();

signals:
    // The unit acknowledged the command that sets this, whether it changed anything or not.
    void settingAcknowledged(const protocol::Setting &setting);
    // Each a change of a known value, or a value known anew; never a repetition.
    void levelChanged(int index, int position);
    void modeChanged(protocol::Mode mode);
    // Everything became unknown.
    void forgotten();

private:
    void confirmLevel(int index, int position);
    void confirmMode(protocol::Mode mode);

    Levels m_levels{};
    std::optional<protocol::Mode> m_mode;
};
