#include "scenes/plan/recallplan.h"

#include "link/protocol/levelscale.h"

#include <algorithm>
#include <cstdlib>

namespace scenes {

RecallPlan::RecallPlan(const std::array<int, ChannelCount> &current,
                       const std::array<std::optional<int>, ChannelCount> &targets,
                       std::bitset<ChannelCount> safe,
                       std::chrono::milliseconds fade,
                       std::optional<protocol::Mode> mode,
                       protocol::Mode currentMode)
    : m_fade(std::max(fade, std::chrono::milliseconds::zero()))
    , m_mode(mode != currentMode ? mode : std::nullopt)
{
    for (int index = 0; index < ChannelCount; ++index) {
        Channel &channel = m_channels[index];
        channel.start = std::clamp(current[index], protocol::TopPosition, protocol::OffPosition);
        channel.lastSent = channel.start;
        channel.target = std::clamp(targets[index].value_or(channel.start),
                                    protocol::TopPosition, protocol::OffPosition);
        channel.moving = !safe[index] && channel.target != channel.start;
    }
}

// Integer arithmetic on the clock's ticks: the quotient of non-negative numbers is rounded
// down, that is toward the start, and it grows with the time, so the position never turns back.
int RecallPlan::linePosition(const Channel &channel, Elapsed now) const
{
    if (m_fade == Elapsed::zero() || now >= m_fade)
        return channel.target;
    const long long distance = std::abs(channel.target - channel.start);
    const long long elapsed = std::max(now, Elapsed::zero()).count();
    const int travelled = static_cast<int>(distance * elapsed / m_fade.count());
    return channel.target > channel.start ? channel.start + travelled : channel.start - travelled;
}

// The first moment the line leaves the channel's last command: one position further on.
RecallPlan::Elapsed RecallPlan::dueAt(const Channel &channel) const
{
    const long long distance = std::abs(channel.target - channel.start);
    const long long step = std::abs(channel.lastSent - channel.start) + 1;
    const long long fade = m_fade.count();
    return Elapsed((step * fade + distance - 1) / distance);
}

std::optional<RecallCommand> RecallPlan::next(Elapsed now)
{
    for (int offset = 0; offset < ChannelCount; ++offset) {
        const int index = (m_turn + offset) % ChannelCount;
        Channel &channel = m_channels[index];
        if (!channel.moving)
            continue;
        const int position = linePosition(channel, now);
        if (position == channel.lastSent)
            continue;
        channel.lastSent = position;
        channel.moving = position != channel.target;
        m_turn = (index + 1) % ChannelCount;
        return LevelCommand{index, position};
    }
    if (std::any_of(m_channels.begin(), m_channels.end(), [](const Channel &c) { return c.moving; }))
        return std::nullopt;
    if (m_mode) {
        const protocol::Mode mode = *m_mode;
        m_mode.reset();
        return mode;
    }
    return std::nullopt;
}

std::optional<RecallPlan::Elapsed> RecallPlan::nextDueAt() const
{
    std::optional<Elapsed> due;
    for (const Channel &channel : m_channels) {
        if (channel.moving)
            due = std::min(due.value_or(Elapsed::max()), dueAt(channel));
    }
    if (!due && m_mode)
        due = Elapsed::zero();
    return due;
}

bool RecallPlan::finished() const
{
    return !nextDueAt();
}

void RecallPlan::operatorMoved(int channel)
{
    if (channel >= 0 && channel < ChannelCount)
        m_channels[channel].moving = false;
}

} // namespace scenes
