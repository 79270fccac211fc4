/*
 * Builds the service's MQTT topic strings by joining levels with '/' under the configured base or
 * discovery prefix, and reads an incoming topic back into the command it addresses. Every builder
 * goes through joined(): with base "klv640/service", unit "A" and channel 3, unitLevel() gives
 * "klv640/service/units/A/level/3". commandTarget() reverses that shape. It splits what lies below
 * the base into levels and then matches exact level counts and literal names. A unit must already
 * be an address name, and a channel must be one digit within protocol::Channels.
 */
#include "mqtt/format/topics.h"

#include "link/protocol/addressname.h"
#include "link/protocol/texts.h"

#include <array>
#include <utility>
#include <vector>

namespace mqtt {

namespace topic {

namespace {

// Puts exactly one '/' between the parts and checks neither part for slashes of its own:
// joined("a", "b/c") gives "a/b/c".
std::string joined(std::string_view first, std::string_view second)
{
    std::string path(first);
    path += '/';
    path += second;
    return path;
}

std::string unitTopic(const TopicBase &base, std::string_view unit, std::string_view what)
{
    // Three joins: base "x", unit "U" and what "mode" give "x/units/U/mode".
    return joined(joined(joined(base.base, "units"), unit), what);
}

} // namespace

std::string availability(const TopicBase &base) { return joined(base.base, "status"); }
std::string unitLink(const TopicBase &base, std::string_view unit) { return unitTopic(base, unit, "link"); }
std::string unitMode(const TopicBase &base, std::string_view unit) { return unitTopic(base, unit, "mode"); }

std::string unitLevel(const TopicBase &base, std::string_view unit, int channel)
{
    // The channel goes in as decimal text; channelOf() reads back only a single digit.
    return joined(unitTopic(base, unit, "level"), std::to_string(channel));
}

std::string commandOf(std::string_view stateTopic) { return joined(stateTopic, "set"); }
std::string showCommand(const TopicBase &base, std::string_view action)
{
    // showCommand(base, "go") gives "BASE/show/go/set".
    return commandOf(joined(joined(base.base, "show"), action));
}
// "show/result" goes in as one part, so the result is BASE/show/result with a single joining
// slash.
std::string showResult(const TopicBase &base) { return joined(base.base, "show/result"); }
std::string errors(const TopicBase &base) { return joined(base.base, "error"); }
std::string discoveryStatus(const TopicBase &base) { return joined(base.discovery, "status"); }

// '#' matches any number of levels below units, so link, mode, level and their set topics all
// match.
std::string unitCommandFilter(const TopicBase &base) { return joined(base.base, "units/#"); }
// '+' matches exactly one level, so BASE/show/go/set matches but BASE/show/set does not.
std::string showCommandFilter(const TopicBase &base) { return joined(base.base, "show/+/set"); }
std::string discoveryConfigFilter(const TopicBase &base)
{
    return joined(base.discovery, "+/klv640_" + base.service + "/+/config");
}

} // namespace topic

namespace {

// The topic's levels below BASE; none when it is not below BASE.
std::optional<std::vector<std::string_view>> levelsBelow(std::string_view base, std::string_view topic)
{
    // The topic must be longer than the base, start with it and have '/' right after it. For base
    // "a/b", the topics "a/b" and "a/bc/x" both give none.
    if (topic.size() <= base.size() || topic.substr(0, base.size()) != base || topic[base.size()] != '/')
        return std::nullopt;
    topic.remove_prefix(base.size() + 1);
    std::vector<std::string_view> levels;
    // Empty levels are kept: "x//y" gives "x", "", "y", and a trailing slash gives an empty last
    // level. The vector is never empty.
    for (std::size_t slash = topic.find('/'); slash != std::string_view::npos; slash = topic.find('/')) {
        levels.push_back(topic.substr(0, slash));
        topic.remove_prefix(slash + 1);
    }
    levels.push_back(topic);
    return levels;
}

// An address name stands for itself; anything else ("+", "#", a space) names no unit.
bool isAddressName(std::string_view unit) { return !unit.empty() && protocol::addressName(unit) == unit; }

// "1" to "6", as unitLevel() writes them.
std::optional<int> channelOf(std::string_view level)
{
    // Accepts one character from '1' up to one below '1' + protocol::Channels and returns its
    // digit value. "0", "01" and "12" give none.
    if (level.size() == 1 && level[0] >= '1' && level[0] < '1' + protocol::Channels)
        return level[0] - '0';
    return std::nullopt;
}

} // namespace

std::optional<CommandTarget> commandTarget(const TopicBase &base, std::string_view topic)
{
    using Kind = CommandTarget::Kind;
    const auto levels = levelsBelow(base.base, topic);
    // back() is always valid here because levelsBelow() pushes at least one level. State topics
    // fail here because they do not end in "set".
    if (!levels || levels->back() != "set")
        return std::nullopt;
    const std::vector<std::string_view> &at = *levels;
    // units/UNIT/level/CH/set has five levels. A bad channel returns none at once instead of
    // falling through to the other shapes.
    if (at.size() == 5 && at[0] == "units" && isAddressName(at[1]) && at[2] == "level") {
        if (const std::optional<int> channel = channelOf(at[3]))
            return CommandTarget{Kind::Level, std::string(at[1]), *channel};
        return std::nullopt;
    }
    // units/UNIT/mode/set has four levels; a mode command carries no channel, so channel is 0.
    if (at.size() == 4 && at[0] == "units" && isAddressName(at[1]) && at[2] == "mode")
        return CommandTarget{Kind::Mode, std::string(at[1]), 0};
    // show/ACTION/set has three levels. The action is looked up in the table below, and the unit
    // stays empty.
    if (at.size() == 3 && at[0] == "show") {
        static constexpr std::array<std::pair<std::string_view, Kind>, 4> actions{{
            {"recall", Kind::Recall},
            {"go", Kind::Go},
            {"back", Kind::Back},
            {"undo", Kind::Undo},
        }};
        for (const auto &[name, kind] : actions) {
            if (at[1] == name)
                return CommandTarget{kind, {}, 0};
        }
    }
    return std::nullopt;
}

} // namespace mqtt
