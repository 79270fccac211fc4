/*
 * Turns one client text message into exactly one request, or into a refusal with a readable
 * reason. The size is checked before parsing. The JSON must be an object whose "type" string
 * chooses the request. Each field is taken only if it has the right JSON type and lies in range,
 * and extra members are ignored. setLevel and setMode share one reader that first needs a
 * non-empty unit name. changes() then tells the caller which results would alter something.
 */
#include "web/protocol/clientmessage.h"

#include "link/protocol/levelscale.h"
#include "link/protocol/texts.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <optional>

namespace webmsg {

namespace {

using nlohmann::json;

const json *field(const json &object, const char *name)
{
    const auto found = object.find(name);
    // Gives null when the member is absent; otherwise a pointer into the object, valid as long as
    // the object is.
    return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> textField(const json &object, const char *name)
{
    const json *value = field(object, name);
    // A value of any other JSON type, a number for instance, counts as missing, and nothing is
    // converted.
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

// A whole number from first to last, however the client wrote it (18, 18.0); nothing else.
std::optional<int> wholeField(const json &object, const char *name, int first, int last)
{
    const json *value = field(object, name);
    // Only JSON numbers pass, so the string "18" is refused.
    if (!value || !value->is_number())
        return std::nullopt;
    const double number = value->get<double>();
    // 18.0 passes as 18 and 18.5 fails the floor test. A huge value such as 1e300 fails the range
    // test, so the cast below always fits in an int.
    if (!(number >= first && number <= last) || number != std::floor(number))
        return std::nullopt;
    return static_cast<int>(number);
}

Refused missing(const std::string &type, const std::string &what)
{
    // For example, type setLevel and what "\"unit\", the unit's name" give: "setLevel" needs
    // "unit", the unit's name.
    return Refused{"\"" + type + "\" needs " + what};
}

ClientRequest unitRequest(const std::string &type, const json &message)
{
    const std::optional<std::string> unit = textField(message, "unit");
    // An empty name is refused just like a missing one.
    if (!unit || unit->empty())
        return missing(type, "\"unit\", the unit's name");
    if (type == "setLevel") {
        const std::optional<int> channel = wholeField(message, "channel", 1, protocol::Channels);
        if (!channel)
            return missing(type, "\"channel\", a whole number from 1 to " + std::to_string(protocol::Channels));
        const std::optional<int> position
            = wholeField(message, "position", protocol::TopPosition, protocol::OffPosition);
        if (!position)
            return missing(type, "\"position\", a whole number from " + std::to_string(protocol::TopPosition)
                                     + " (+12 dB) to " + std::to_string(protocol::OffPosition) + " (Off)");
        return SetLevel{*unit, *channel, *position};
    }
    // Only setLevel and setMode reach this reader, so anything past the setLevel branch is
    // setMode. Its mode must be a string that modeFromName knows; otherwise the refusal lists the
    // Remote and Local names.
    const std::optional<std::string> name = textField(message, "mode");
    if (const std::optional<protocol::Mode> mode = name ? protocol::modeFromName(*name) : std::nullopt)
        return SetMode{*unit, *mode};
    return missing(type, "\"mode\", \"" + std::string(protocol::modeName(protocol::Mode::Remote)) + "\" or \""
                             + std::string(protocol::modeName(protocol::Mode::Local)) + "\"");
}

} // namespace

ClientRequest parseClientMessage(std::string_view text)
{
    // Checked on the raw length before any parsing. 65536 bytes is still read; 65537 is refused,
    // with the limit reported as 64 KiB.
    if (text.size() > MaxClientMessageBytes)
        return Refused{"the message is longer than " + std::to_string(MaxClientMessageBytes / 1024) + " KiB"};
    // No exceptions: a message that is not JSON (or not UTF-8) is discarded, not thrown.
    const json message = json::parse(text, nullptr, false);
    if (message.is_discarded())
        return Refused{"the message is not JSON"};
    if (!message.is_object())
        return Refused{"the message is not a JSON object"};
    const std::optional<std::string> type = textField(message, "type");
    if (!type)
        return Refused{"the message has no \"type\""};
    if (*type == "token") {
        const std::optional<std::string> token = textField(message, "token");
        // Unlike unit and scene names, an empty token string is accepted here.
        if (!token)
            return missing(*type, "\"token\", the operator token");
        return PresentToken{*token};
    }
    if (*type == "setLevel" || *type == "setMode")
        return unitRequest(*type, message);
    if (*type == "recall") {
        const std::optional<std::string> scene = textField(message, "scene");
        if (!scene || scene->empty())
            return missing(*type, "\"scene\", the scene's name");
        return RecallScene{*scene};
    }
    // Undo, go and back carry no fields.
    if (*type == "undo")
        return Undo{};
    if (*type == "go")
        return CueGo{};
    if (*type == "back")
        return CueBack{};
    // A short type is echoed, quoted as JSON so that nothing the client wrote can break the answer.
    if (type->size() > 40)
        return Refused{"unknown message type"};
    // The dump quotes and escapes the type, so ab"c comes back as "ab\"c". The replace handler
    // puts replacement characters in place of invalid UTF-8 instead of throwing.
    return Refused{"unknown message type " + json(*type).dump(-1, ' ', false, json::error_handler_t::replace)};
}

bool changes(const ClientRequest &request)
{
    // Only refusals and token presentations leave things unchanged; every other alternative counts
    // as a change, Undo and the cue moves included.
    return !std::holds_alternative<Refused>(request) && !std::holds_alternative<PresentToken>(request);
}

} // namespace webmsg
