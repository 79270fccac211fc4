/*
 * Holds the unit's confirmed levels and mode. Every input goes through confirmLevel and
 * confirmMode, which emit only on a real change, so listeners never see a repeated value.
 */
#include "link/confirmedstate.h"

#include <algorithm>

ConfirmedState::ConfirmedState(QObject *parent)
    : QObject(parent)
{
}

void ConfirmedState::acknowledged(const protocol::Setting &setting)
{
    if (const auto *level = std::get_if<protocol::LevelSetting>(&setting))
        confirmLevel(level->faderIndex, level->position);
    else
        confirmMode(std::get<protocol::Mode>(setting));
    // Emitted after any levelChanged or modeChanged, and even when nothing changed.
    emit settingAcknowledged(setting);
}

void ConfirmedState::modeReported(protocol::Mode mode) { confirmMode(mode); }

void ConfirmedState::stateDumped(const protocol::StateDump &dump)
{
    for (std::size_t index = 0; index < dump.positions.size(); ++index) {
        if (const std::optional<int> position = dump.positions[index])
            confirmLevel(static_cast<int>(index), *position);
    }
    // A dump always confirms the mode, even when some positions were missing.
    confirmMode(dump.mode);
}

void ConfirmedState::forget()
{
    // forgotten is emitted only if something was known, so forgetting twice in a row emits once.
    const bool knewSomething
        = m_mode || std::any_of(m_levels.begin(), m_levels.end(), [](const auto &level) { return level.has_value(); });
    m_levels.fill(std::nullopt);
    m_mode.reset();
    if (knewSomething)
        emit forgotten();
}

void ConfirmedState::confirmLevel(int index, int position)
{
    // An index outside 0 to Channels-1, for example from a longer dump, is ignored.
    if (index < 0 || index >= protocol::Channels)
        return;
    std::optional<int> &known = m_levels[static_cast<std::size_t>(index)];
    // An unknown level never equals a position, so the first confirmed value always emits.
    if (known == position)
        return;
    known = position;
    emit levelChanged(index, position);
}

void ConfirmedState::confirmMode(protocol::Mode mode)
{
    if (m_mode == mode)
        return;
    m_mode = mode;
    emit modeChanged(mode);
}
