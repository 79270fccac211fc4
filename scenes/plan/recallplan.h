#pragma once

#include "link/protocol/mode.h"
#include "link/protocol/texts.h"

#include <array>
#include <bitset>
#include <chrono>
#include <optional>
#include <variant>

namespace scenes {

inline constexpr int ChannelCount = protocol::Channels;

// Set a channel (index from 0) to a fader position.
struct LevelCommand
{
    int channel;
    int position;

    friend bool operator==(const LevelCommand &, const LevelCommand &) = default;
};

// What a recall hands to the unit next: a level, or the control mode after every level.
using RecallCommand = std::variant<LevelCommand, protocol::Mode>;

// One unit's part of a scene recall. The unit takes one command at a time, so the caller asks
// next() each time the link is free (the previous command acknowledged) or a wait it was told
// of by nextDueAt() has run out; times are measured from the moment the recall began.
//
// Without a fade every channel that differs gets its target, in channel order. With a fade of
// T each channel walks from where it stood to its target in whole positions, its steps spread
// evenly over T: the first step at the start, the target at T, and in between
// position(t) = start + 1 + floor((distance - 1) * t / T) toward the target, never more than
// one position from the straight line (a single step goes at T/2, where the line crosses it). A channel therefore never turns back and never gets the
// same position twice in a row, and the fade's last command goes out T after its first.
// Channels still moving take turns; one whose walk has not moved since its last command is
// passed over. The unit's acknowledgement time is measured as the recall goes, and the
// channels still short of their target near the end are given it one acknowledgement apart,
// so that the last of them goes out at T, not one acknowledgement per channel after it. A slow
// unit is simply asked less often: it gets fewer steps, not a later end.
class RecallPlan
{
public:
    using Elapsed = std::chrono::steady_clock::duration;

    // current: the unit's six positions, absent where it reported none (such a channel is sent
    // its target at its first turn); targets: the scene's, absent where it leaves a channel
    // alone; safe: channels (by index) a recall never changes; mode: the scene's control mode,
    // sent after the levels when it differs from the unit's currentMode.
    RecallPlan(const std::array<std::optional<int>, ChannelCount> &current,
               const std::array<std::optional<int>, ChannelCount> &targets,
               std::bitset<ChannelCount> safe,
               std::chrono::milliseconds fade,
               std::optional<protocol::Mode> mode = std::nullopt,
               protocol::Mode currentMode = protocol::Mode::Remote);

    // The command to send now, or nothing: then either finished() or nextDueAt() says when.
    std::optional<RecallCommand> next(Elapsed now);

    // When next() will have a command again; nothing once the plan is finished.
    std::optional<Elapsed> nextDueAt() const;

    bool finished() const;

    // The operator has moved this channel: the recall leaves it where the operator put it.
    void operatorMoved(int channel);

private:
    struct Channel
    {
        int start = 0;
        int target = 0;
        int lastSent = 0;
        bool moving = false;
        bool positionKnown = true;
    };

    int walkPosition(const Channel &channel, Elapsed now) const;
    Elapsed dueAt(const Channel &channel) const;
    // From this moment on every channel still moving is due its target.
    Elapsed finalsDueAt() const;
    int channelsMoving() const;

    std::array<Channel, ChannelCount> m_channels;
    Elapsed m_fade;
    std::optional<protocol::Mode> m_mode;
    int m_turn = 0;
    // The unit's acknowledgement time, as measured between a command and the next call.
    Elapsed m_ackTime{};
    int m_acksMeasured = 0;
    std::optional<Elapsed> m_lastCommandAt;
};

} // namespace scenes
