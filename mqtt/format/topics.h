#pragma once

#include <optional>
#include <string>
#include <string_view>

// Where klv640d's topics live on an MQTT broker, and what a command topic addresses. Units and
// the service appear by their address names (protocol::addressName), as in OSC and /metrics.
namespace mqtt {

struct TopicBase
{
    std::string base = "klv640/service"; // --mqtt-base: every topic of the service below it
    std::string discovery = "homeassistant"; // --mqtt-discovery-prefix
    std::string service = "service";      // the service's own name in ids (address-name characters)
};

namespace topic {

// BASE/status: "online", or "offline" as the service's last will; retained.
std::string availability(const TopicBase &base);
// BASE/units/UNIT/link: "up" or "down"; retained.
std::string unitLink(const TopicBase &base, std::string_view unit);
// BASE/units/UNIT/mode: "remote" or "local"; retained.
std::string unitMode(const TopicBase &base, std::string_view unit);
// BASE/units/UNIT/level/CH, CH 1 to 6: the level's state (levelState()); retained.
std::string unitLevel(const TopicBase &base, std::string_view unit, int channel);
// A state topic's command topic: the same with "/set".
std::string commandOf(std::string_view stateTopic);
// BASE/show/recall/set, BASE/show/go/set, BASE/show/back/set, BASE/show/undo/set.
std::string showCommand(const TopicBase &base, std::string_view action);
// BASE/show/result: each scene action's result; not retained.
std::string showResult(const TopicBase &base);
// BASE/error: why a command changed nothing; not retained.
std::string errors(const TopicBase &base);
// DISCOVERY/status: "online" when the automation (re)starts.
std::string discoveryStatus(const TopicBase &base);

// What the service subscribes to: its command topics, and the configs it published before (to
// empty those of units no longer in the show).
std::string unitCommandFilter(const TopicBase &base);     // BASE/units/#
std::string showCommandFilter(const TopicBase &base);     // BASE/show/+/set
std::string discoveryConfigFilter(const TopicBase &base); // DISCOVERY/+/klv640_SERVICE/+/config

} // namespace topic

// What a command topic addresses; none for a topic that is no command of the service. Matched
// exactly: BASE/units/UNIT/level/CH/set (CH 1 to 6, one digit), BASE/units/UNIT/mode/set and
// BASE/show/ACTION/set for recall, go, back and undo; UNIT only in the characters of an address
// name (so never "+", "#" or empty). The state topics, which the service also receives under
// BASE/units/#, are none.
struct CommandTarget
{
    enum class Kind { Level, Mode, Recall, Go, Back, Undo };
    Kind kind = Kind::Level;
    std::string unit; // Level, Mode: the unit's address name as it stands in the topic
    int channel = 0;  // Level: 1 to 6 (a topic with another number is no command)
};
std::optional<CommandTarget> commandTarget(const TopicBase &base, std::string_view topic);

} // namespace mqtt
