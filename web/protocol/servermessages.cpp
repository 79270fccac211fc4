/*
 * Builds each JSON text the service sends to web clients. A full state message carries the fixed
 * scale, channel captions and fader marks besides the units and show. Smaller messages cover one
 * unit, a level, a mode, the show, an action's result, an error or a ping. Every message but the
 * ping is assembled as an nlohmann object and serialized through text(), so all of them share one
 * compact format.
 */
#include "web/protocol/servermessages.h"

#include "link/protocol/levelscale.h"
#include "link/protocol/unitjson.h"

#include <nlohmann/json.hpp>

namespace webmsg {

namespace {

using nlohmann::json;

std::string text(const json &message)
{
    // An indent of -1 gives compact output on one line. With ensure_ascii off, non-ASCII text
    // stays UTF-8, and replace substitutes invalid UTF-8 in names instead of throwing.
    return message.dump(-1, ' ', false, json::error_handler_t::replace);
}

json unitJson(const UnitView &unit)
{
    json object = {{"name", unit.name}, {"up", unit.up}};
    // name and up are written first; writeUnitJson then adds the unit's state, with its levels
    // given in the Positions form.
    protocol::writeUnitJson(object, {unit.up, unit.mode, unit.levels}, protocol::LevelsForm::Positions);
    return object;
}

json showJson(const ShowView &show)
{
    json scenes = json::array();
    for (const SceneView &scene : show.scenes)
        scenes.push_back({{"name", scene.name}, {"fade", scene.fade}});
    return {{"file", show.file},
            {"scenes", std::move(scenes)},
            {"cues", show.cues},
            {"cue", show.cue ? json(*show.cue) : json(nullptr)}};
}

// Every position's text as the operator reads it, top to bottom: the page shows these and
// computes none.
json scaleJson()
{
    json scale = json::array();
    // One entry per position from TopPosition to OffPosition inclusive, so entry i belongs to
    // position TopPosition + i.
    for (int position = protocol::TopPosition; position <= protocol::OffPosition; ++position)
        scale.push_back(protocol::spokenLevel(position));
    return scale;
}

// The channels as the page captions its faders: the name, and the short label under a fader,
// "In 1" .. for the inputs and "Out" for the last channel, the output.
json channelsJson()
{
    json channels = json::array();
    for (int channel = 1; channel <= protocol::Channels; ++channel) {
        // Channel 1 is labelled In 1, and only channel protocol::Channels is labelled Out.
        const std::string label = channel < protocol::Channels ? "In " + std::to_string(channel) : "Out";
        channels.push_back({{"channel", channel}, {"name", protocol::channelName(channel)}, {"label", label}});
    }
    return channels;
}

// The marks printed beside each fader on the page, top to bottom: fewer than the window's, so
// that they stay readable on a phone.
json marksJson()
{
    json marks = json::array();
    // Eight marks: the two ends come from the scale constants, and the six between them are fixed
    // positions.
    for (const int position : {protocol::TopPosition, 6, 12, 18, 24, 32, 42, protocol::OffPosition})
        marks.push_back({{"position", position}, {"text", protocol::levelText(position)}});
    return marks;
}

const char *codeText(ErrorCode code)
{
    // These strings are what the client receives as "code".
    switch (code) {
    case ErrorCode::BadMessage:
        return "bad-message";
    case ErrorCode::Viewer:
        return "viewer";
    case ErrorCode::WrongToken:
        return "wrong-token";
    case ErrorCode::TokenPending:
        return "token-pending";
    case ErrorCode::UnknownUnit:
        return "unknown-unit";
    case ErrorCode::Refused:
        return "refused";
    }
    // Any value outside the enum falls back to "refused".
    return "refused";
}

} // namespace

// role is "operator" or "viewer", while roleReason and tokenNeeded are taken from access as they
// are. The scale, channels, offPosition and marks are built and sent in full with every state
// message.
std::string stateMessage(const Access &access, const std::vector<UnitView> &units, const ShowView &show)
{
    json unitList = json::array();
    for (const UnitView &unit : units)
        unitList.push_back(unitJson(unit));
    return text({{"type", "state"},
                 {"role", access.role == Role::Operator ? "operator" : "viewer"},
                 {"roleReason", access.reason},
                 {"tokenNeeded", access.tokenNeeded},
                 {"scale", scaleJson()},
                 {"channels", channelsJson()},
                 {"offPosition", protocol::OffPosition},
                 {"marks", marksJson()},
                 {"units", std::move(unitList)},
                 {"show", showJson(show)}});
}

// The unit object has the same shape as each entry in the state message's units.
std::string unitMessage(const UnitView &unit) { return text({{"type", "unit"}, {"unit", unitJson(unit)}}); }

std::string levelMessage(const std::string &unit, int channel, int position)
{
    // One fader move. The position goes out as a number, not as its spoken text.
    return text({{"type", "level"}, {"unit", unit}, {"channel", channel}, {"position", position}});
}

std::string modeMessage(const std::string &unit, protocol::Mode mode)
{
    // The mode is sent by name, through the same modeName the client parser uses to list the names
    // it accepts.
    return text({{"type", "mode"}, {"unit", unit}, {"mode", protocol::modeName(mode)}});
}

std::string showMessage(const ShowView &show) { return text({{"type", "show"}, {"show", showJson(show)}}); }

std::string resultMessage(const std::string &action, bool ok, const std::string &resultText,
                          const std::vector<UnitResult> &units)
{
    json unitList = json::array();
    for (const UnitResult &unit : units)
        unitList.push_back({{"name", unit.name}, {"ok", unit.ok}, {"text", unit.text}});
    // The overall ok and text come first, then one entry per unit in the order given.
    return text({{"type", "result"}, {"action", action}, {"ok", ok}, {"text", resultText}, {"units", std::move(unitList)}});
}

std::string errorMessage(ErrorCode code, const std::string &message)
{
    // code is one of the strings from codeText; message is free text for the client.
    return text({{"type", "error"}, {"code", codeText(code)}, {"message", message}});
}

// A fixed literal, identical to what text() would produce for an object holding only type "ping".
std::string pingMessage() { return R"({"type":"ping"})"; }

} // namespace webmsg
