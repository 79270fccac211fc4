#pragma once

#include "link/protocol/mode.h"
#include "midi/format/midimap.h"
#include "osc/format/message.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>

// What a message to the service asks for. `unit` is the UNIT part of the address as sent: an
// index, an address name or a pattern, for unitsMatching(); it has passed unitPatternFault().
namespace osc {

struct LevelSet // /klv640/UNIT/level/CH with a position, a fraction or a level text
{
    std::string unit;
    int channel;  // 1 to protocol::Channels
    int position; // protocol::TopPosition (+12 dB) to Off
};
struct LevelQuery // /klv640/UNIT/level/CH without an argument
{
    std::string unit;
    int channel;
};
struct ModeSet // /klv640/UNIT/mode with "remote"/"local" or 1/0
{
    std::string unit;
    protocol::Mode mode;
};
struct ModeQuery // /klv640/UNIT/mode without an argument
{
    std::string unit;
};
struct StateQuery // /klv640/UNIT/state
{
    std::string unit;
};
struct SceneRecall // /klv640/scene/recall NAME [FADE]
{
    std::string name;          // not empty
    std::optional<double> fade; // seconds, 0 to 60; nullopt: the scene's own
};
struct CueGo // /klv640/cue/go
{
};
struct CueBack // /klv640/cue/back
{
};
struct Undo // /klv640/undo
{
};
struct Subscribe // /klv640/subscribe [SECONDS [PORT]]
{
    double seconds; // more than 0, at most MaxSubscriptionSeconds
    // The sender's own address at this UDP port instead of the port it sent from: for a
    // listener that cannot send (oscdump) beside a sender that cannot listen (oscsend).
    std::optional<int> port;
};
struct Unsubscribe // /klv640/unsubscribe
{
};
// /klv640/midi/learn TARGET...: the next control that moves on the show's MIDI controllers
// works this target. "level" UNIT CHANNEL, "mode" UNIT, "recall" SCENE, "go", "back", "undo";
// UNIT is a unit's show name or address name, as given (the service finds it).
struct MidiLearn
{
    midi::Target target;
    std::string unitName; // level and mode (not `unit`: no pattern, not a unit-addressed request)
    int channel = 0;      // level: 1 to protocol::Channels
    std::string scene;    // recall: not empty
};
// Anything else: an unknown address, a wrong count or type of arguments, a value out of range.
struct RequestError
{
    std::string reason; // readable, naming the address
};

using Request = std::variant<LevelSet, LevelQuery, ModeSet, ModeQuery, StateQuery, SceneRecall, CueGo, CueBack, Undo,
                             Subscribe, Unsubscribe, MidiLearn, RequestError>;

inline constexpr double DefaultSubscriptionSeconds = 10;
// A subscriber that is gone stops being sent to within the hour.
inline constexpr double MaxSubscriptionSeconds = 3600;
inline constexpr double MaxFadeSeconds = 60;

// The request the message makes. Only the UNIT part of an address may be a pattern; the
// rest is matched as written.
Request parseRequest(const Message &message);

// The bytes as a reason shows them: printable ASCII as it is, anything else as \xHH, cut after
// 80 bytes.
std::string printableText(std::string_view text);

// The UNIT part of a request addressed to units; nullptr for the others.
const std::string *unitOf(const Request &request);

} // namespace osc
