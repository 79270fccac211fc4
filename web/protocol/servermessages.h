#pragma once

#include "link/protocol/mode.h"
#include "link/protocol/texts.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

// The messages the service sends to web remote clients, each one JSON text. Texts are UTF-8;
// a byte sequence that is not is replaced rather than sent broken.
namespace webmsg {

struct UnitView
{
    std::string name;
    bool up = false;
    std::optional<protocol::Mode> mode;
    std::array<std::optional<int>, protocol::Channels> levels; // fader positions; none while the unit is down
};

struct SceneView
{
    std::string name;
    double fade = 0; // seconds
};

struct ShowView
{
    bool file = false; // false: the service runs without a show file
    std::vector<SceneView> scenes;
    std::vector<std::string> cues;
    std::optional<int> cue; // index in cues of the last cue gone
};

enum class Role { Viewer, Operator };

struct Access
{
    Role role = Role::Viewer;
    std::string reason; // why a viewer cannot operate; empty for an operator
    bool tokenNeeded = false; // whether the operator token would make this client an operator
};

struct UnitResult
{
    std::string name;
    bool ok = false;
    std::string text;
};

// The whole state, first on every connection and again when the client's role changes.
std::string stateMessage(const Access &access, const std::vector<UnitView> &units, const ShowView &show);
std::string unitMessage(const UnitView &unit);
std::string levelMessage(const std::string &unit, int channel, int position);
std::string modeMessage(const std::string &unit, protocol::Mode mode);
std::string showMessage(const ShowView &show);
// action: "recall", "undo", "go" or "back".
std::string resultMessage(const std::string &action, bool ok, const std::string &text,
                          const std::vector<UnitResult> &units);
// Why a client's message was refused, sent as the error's "code": a page acts on the code, the
// message is for people and may change.
enum class ErrorCode {
    BadMessage,   // "bad-message": not JSON text, an unknown type, a field missing or out of range
    Viewer,       // "viewer": a change from a client that may only watch
    WrongToken,   // "wrong-token": the operator token presented is not the service's
    TokenPending, // "token-pending": a token presented before the last one was answered
    UnknownUnit,  // "unknown-unit": no unit of the show has the name
    Refused,      // "refused": the unit cannot take the change now (not connected, or showing Local)
};
std::string errorMessage(ErrorCode code, const std::string &message);
// Sent to every client every half second, so that a page can tell a silent link from a lost one.
std::string pingMessage();

} // namespace webmsg
