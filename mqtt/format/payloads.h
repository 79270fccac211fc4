#pragma once

#include "link/protocol/mode.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What klv640d publishes on its state topics and reads from its command topics.
namespace mqtt {

// A level's state: {"position": 26, "db": -14, "text": "-14 dB"}; at the Off position
// {"position": 52, "db": -40, "text": "Off"} (-40, the scale's lowest value, is Off).
std::string levelState(int position);
// "remote" or "local".
std::string modeState(protocol::Mode mode);
// "up" or "down".
std::string linkState(bool up);

// The lowest value of the dB scale as MQTT numbers carry it: the Off position.
inline constexpr int OffDecibels = -40;

// Why a command payload changes nothing, or nothing (empty) when it was read.
struct LevelCommand
{
    std::optional<int> position;
    std::string error;
};
// A level: whole dB as a JSON number or a text, 12 down to -40 (-40 is Off; a number may have a
// fraction of zeros, "-6.0", as automation sends it), a level text as klv640ctl and OSC read
// it ("-6", "-6 dB", "+12", "Off" in any case), or {"position": P} with P 0 to 52, or {"db": D}.
// At most 256 bytes. Spaces around are ignored; a JSON text ("\"-6 dB\"") is read as its text;
// an object's other members are ignored, one with both "position" and "db" is refused. Bytes
// that are not UTF-8 are no level, never a fault. The error is short, lower case, and ends with
// what a level is when the payload was no level at all.
LevelCommand readLevelCommand(std::string_view payload);

struct ModeCommand
{
    std::optional<protocol::Mode> mode;
    std::string error;
};
// "remote" or "local" (exactly, as modeName() writes them).
ModeCommand readModeCommand(std::string_view payload);

struct RecallCommand
{
    std::string scene;
    std::optional<double> fadeSeconds; // 0 to 60
    std::string error;
};
// A scene's name as the payload (not JSON), or {"scene": NAME, "fade": SECONDS}. At most 4 KiB.
// A payload that begins with "{" (after spaces) is JSON and must be that object ("fade" a
// number, when given); any other non-empty payload is the name byte for byte, as the room
// looks it up.
RecallCommand readRecallCommand(std::string_view payload);

// The JSON payloads are compact, their members in the order shown; bytes of a name, text or
// topic that are not UTF-8 are written as U+FFFD.

// One unit's part of a scene action's result.
struct UnitResult
{
    std::string name;
    bool ok = false;
    std::string text;
};
// {"action": ACTION, "ok": OK, "text": TEXT, "units": [{"name", "ok", "text"}, ...]}
std::string resultPayload(std::string_view action, bool ok, std::string_view text, const std::vector<UnitResult> &units);
// {"topic": TOPIC, "error": REASON}
std::string errorPayload(std::string_view topic, std::string_view reason);

} // namespace mqtt
