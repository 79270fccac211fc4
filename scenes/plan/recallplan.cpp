#include "scenes/plan/recallplan.h"

#include "link/protocol/levelscale.h"

#include <algorithm>
#include <cstdlib>

namespace scenes {

RecallPlan::RecallPlan(const std::array<std::optional<int>, ChannelCount> &current,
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
        const auto clamped = [](int position) {
            return std::clamp(position, protocol::TopPosition, protocol::OffPosition);
        };
        channel.positionKnown = current[index].has_value();
        channel.target = clamped(targets[index].value_or(current[index].value_or(0)));
        // Where the unit reported nothing there is no line to walk: the target goes at once.
        channel.start = channel.positionKnown ? clamped(*current[index]) : channel.target;
        channel.lastSent = channel.start;
        channel.moving = !safe[index] && targets[index] && (!channel.positionKnown || channel.target != channel.start);
    }
}

int RecallPlan::channelsMoving() const
{
    return static_cast<int>(std::count_if(m_channels.begin(), m_channels.end(), [](const Channel &c) { return c.moving; }));
}

// The channels still moving each need one more command, one acknowledgement apart: the first
// of them goes that many acknowledgements before the end, so that the last goes at the end.
RecallPlan::Elapsed RecallPlan::finalsDueAt() const
{
    const Elapsed lead = m_ackTime * std::max(channelsMoving() - 1, 0);
    return std::max(m_fade - lead, Elapsed::zero());
}

// Integer arithmetic on the clock's ticks: the quotient of non-negative numbers is rounded
// down and grows with the time, so the position never turns back.
int RecallPlan::walkPosition(const Channel &channel, Elapsed now) const
{
    if (m_fade == Elapsed::zero() || channel.start == channel.target || now >= finalsDueAt())
        return channel.target;
    const long long distance = std::abs(channel.target - channel.start);
    // A single step has no first and last: it goes where the line crosses its middle.
    if (distance == 1)
        return now >= m_fade / 2 ? channel.target : channel.start;
    const long long elapsed = std::max(now, Elapsed::zero()).count();
    const long long travelled = std::min(distance, 1 + (distance - 1) * elapsed / m_fade.count());
    const int step = static_cast<int>(travelled);
    return channel.target > channel.start ? channel.start + step : channel.start - step;
}

// The first moment the walk leaves the channel's last command: one position further on.
RecallPlan::Elapsed RecallPlan::dueAt(const Channel &channel) const
{
    const long long distance = std::abs(channel.target - channel.start);
    const long long step = std::abs(channel.lastSent - channel.start) + 1;
    if (!channel.positionKnown || distance == 0)
        return Elapsed::zero();
    if (distance == 1)
        return std::min(m_fade / 2, finalsDueAt());
    const long long fade = m_fade.count();
    const Elapsed walk((fade * (step - 1) + distance - 2) / (distance - 1));
    return std::min(walk, finalsDueAt());
}

std::optional<RecallCommand> RecallPlan::next(Elapsed now)
{
    if (m_lastCommandAt) {
        // Called again as soon as the unit acknowledged: a measure of its time.
        const Elapsed taken = std::max(now - *m_lastCommandAt, Elapsed::zero());
        m_ackTime = (m_ackTime * m_acksMeasured + taken) / (m_acksMeasured + 1);
        m_acksMeasured = std::min(m_acksMeasured + 1, 8);
        m_lastCommandAt.reset();
    }
    for (int offset = 0; offset < ChannelCount; ++offset) {
        const int index = (m_turn + offset) % ChannelCount;
        Channel &channel = m_channels[index];
        if (!channel.moving)
            continue;
        const int position = walkPosition(channel, now);
        if (position == channel.lastSent && channel.positionKnown)
            continue;
        channel.lastSent = position;
        channel.positionKnown = true;
        channel.moving = position != channel.target;
        m_turn = (index + 1) % ChannelCount;
        m_lastCommandAt = now;
        return LevelCommand{index, position};
    }
    if (channelsMoving() > 0)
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
