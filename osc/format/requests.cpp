/*
 * Turns one decoded OSC message into a Request, or into a RequestError whose reason starts with
 * the address. parseRequest() checks and strips the root with its slash and splits the rest at
 * '/'. It matches the fixed addresses first, then the unit forms, whose UNIT part must pass
 * unitPatternFault(). A helper for each kind then checks the argument count, types and ranges
 * through a Reader. Every text quoted back in a reason goes through printableText(), which escapes
 * and shortens it.
 */
#include "osc/format/requests.h"

#include "link/protocol/levelscale.h"
#include "link/protocol/leveltext.h"
#include "link/protocol/texts.h"
#include "osc/format/addresses.h"
#include "osc/format/levelvalues.h"
#include "osc/format/unitselection.h"

#include <cmath>
#include <cstdio>
#include <string_view>
#include <vector>

namespace osc {

namespace {

// At most this much of an address is quoted back in a reason.
constexpr std::size_t QuotedAddressLength = 80;

// %g keeps up to six significant digits and drops trailing zeros, so 0.5 reads "0.5" and 3600
// reads "3600". The 32-byte buffer holds any double written this way.
std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

std::string quoted(std::string_view text)
{
    std::string shown(1, '"');
    shown += printableText(text);
    shown += '"';
    return shown;
}

// Names an argument the way a refusal shows it. An int32 or float32 shows its value, a string is
// quoted and escaped, and any other type shows the character in its type field.
std::string described(const Argument &argument)
{
    if (const auto *value = std::get_if<std::int32_t>(&argument))
        return std::to_string(*value);
    if (const auto *value = std::get_if<float>(&argument))
        return number(*value);
    if (const auto *value = std::get_if<std::string>(&argument))
        return quoted(*value);
    return std::string("an argument of type '") + printableText(std::string(1, std::get<OtherArgument>(argument).type))
           + "'";
}

// A mode's name in any case ("Remote", "LOCAL").
std::optional<protocol::Mode> modeNamedIgnoringCase(std::string_view text)
{
    // Only the ASCII letters A to Z are folded, byte by byte. The lowered text then goes to
    // protocol::modeFromName(), so "ReMoTe" finds what "remote" does.
    std::string lower(text);
    for (char &c : lower)
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return protocol::modeFromName(lower);
}

// Splits at every '/' and keeps empty parts, so "a//b/" gives "a", "", "b" and "". An empty path
// gives one empty part, so the result is never an empty vector.
std::vector<std::string_view> partsOf(std::string_view path)
{
    std::vector<std::string_view> parts;
    for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/')) {
        parts.push_back(path.substr(0, slash));
        path.remove_prefix(slash + 1);
    }
    parts.push_back(path);
    return parts;
}

// Reads one message's arguments; every refusal names the message's address.
class Reader
{
public:
    explicit Reader(const Message &message)
        : m_message(message)
    {
    }

    // The address is escaped and cut like any quoted text, then joined to the reason with ": ".
    RequestError error(const std::string &why) const { return {printableText(m_message.address) + ": " + why}; }

    std::size_t count() const { return m_message.arguments.size(); }
    const Argument &argument(std::size_t i) const { return m_message.arguments[i]; }

    // A refusal for an argument count other than the ones taken.
    RequestError wrongCount(const std::string &takes) const
    {
        // One argument reads "takes no argument, not 1 argument"; any other count gets the plural,
        // as in "not 2 arguments".
        return error("takes " + takes + ", not " + std::to_string(count()) + " argument"
                     + (count() == 1 ? "" : "s"));
    }

    // A number in seconds from an int32 or a float32 argument, in [low, high] (or (low, high]).
    std::variant<double, RequestError> seconds(std::size_t i, const std::string &what, double low, double high,
                                               bool lowTaken) const
    {
        // An int32 converts to double exactly, while a float32 only widens, so 0.1f is checked as
        // 0.100000001.... For example, with low 0 and lowTaken false, a 0 is refused as "is not
        // more than 0 and at most 3600 seconds", while 0.5 passes.
        double value = 0;
        if (const auto *whole = std::get_if<std::int32_t>(&argument(i)))
            value = *whole;
        else if (const auto *fraction = std::get_if<float>(&argument(i)))
            value = *fraction;
        else
            return error(what + " must be an int32 or a float32, not " + described(argument(i)));
        const bool aboveLow = lowTaken ? value >= low : value > low;
        // The condition is negated rather than written as value < low || value > high, so NaN is
        // refused too: every comparison with NaN is false.
        if (!(aboveLow && value <= high))
            return error(what + " " + number(value) + " is not " + (lowTaken ? "" : "more than ") + number(low)
                         + (lowTaken ? " to " : " and at most ") + number(high) + " seconds");
        return value;
    }

private:
    const Message &m_message;
};

// Only a single digit from '1' up to '0' + protocol::Channels counts, so "01", "10" and "+1" are
// all refused. The result is that digit's value, 1 to Channels.
std::optional<int> channelOf(std::string_view part)
{
    if (part.size() == 1 && part[0] >= '1' && part[0] < '1' + protocol::Channels)
        return part[0] - '0';
    return std::nullopt;
}

// Reads UNIT/level/CH. With no argument it is a query. With one argument, an int32 is a position
// taken as it is, a float32 goes through positionOfFraction(), and a string goes through
// positionOfLevelText(); each ends in the same LevelSet.
Request levelRequest(const Reader &reader, const std::string &unit, std::string_view channelPart)
{
    const std::optional<int> channel = channelOf(channelPart);
    if (!channel)
        return reader.error("channel " + quoted(channelPart) + " is not 1 to " + std::to_string(protocol::Channels));
    if (reader.count() == 0)
        return LevelQuery{unit, *channel};
    // This one text serves both the count refusal and the range refusal, so the two stay worded
    // alike.
    const std::string positions = std::to_string(protocol::TopPosition) + " to " + std::to_string(protocol::OffPosition);
    const std::string takes = "one argument (an int32 position " + positions
                              + ", a float32 0.0 to 1.0 or a level text such as \"-6\" or \"Off\") or none";
    if (reader.count() > 1)
        return reader.wrongCount(takes);
    const Argument &argument = reader.argument(0);
    if (const auto *position = std::get_if<std::int32_t>(&argument)) {
        if (*position < protocol::TopPosition || *position > protocol::OffPosition)
            return reader.error("position " + std::to_string(*position) + " is not " + positions);
        return LevelSet{unit, *channel, *position};
    }
    if (const auto *fraction = std::get_if<float>(&argument)) {
        const std::optional<int> position = positionOfFraction(*fraction);
        if (!position)
            return reader.error("level " + number(*fraction) + " is not 0.0 to 1.0");
        return LevelSet{unit, *channel, *position};
    }
    if (const auto *text = std::get_if<std::string>(&argument)) {
        const std::optional<int> position = protocol::positionOfLevelText(*text);
        if (!position)
            return reader.error(described(argument) + " is not a level as the window writes it (\""
                                + protocol::levelText(protocol::TopPosition) + "\" to \""
                                + protocol::levelText(protocol::OffPosition - 1) + "\", or \"Off\")");
        return LevelSet{unit, *channel, *position};
    }
    return reader.error("takes an int32, a float32 or a string, not " + described(argument));
}

// A string is matched ignoring case. An int32 or float32 must be exactly 1 (remote) or 0 (local);
// -0.0 also compares equal to 0.0 and reads local. Any other value or type leaves mode empty and
// gets the one refusal below.
Request modeRequest(const Reader &reader, const std::string &unit)
{
    if (reader.count() == 0)
        return ModeQuery{unit};
    if (reader.count() > 1)
        return reader.wrongCount("one argument (\"remote\" or \"local\", or 1 or 0) or none");
    const Argument &argument = reader.argument(0);
    std::optional<protocol::Mode> mode;
    if (const auto *text = std::get_if<std::string>(&argument)) {
        mode = modeNamedIgnoringCase(*text);
    } else if (const auto *whole = std::get_if<std::int32_t>(&argument)) {
        if (*whole == 1 || *whole == 0)
            mode = *whole == 1 ? protocol::Mode::Remote : protocol::Mode::Local;
    } else if (const auto *fraction = std::get_if<float>(&argument)) {
        if (*fraction == 1.0f || *fraction == 0.0f)
            mode = *fraction == 1.0f ? protocol::Mode::Remote : protocol::Mode::Local;
    }
    if (!mode)
        return reader.error("mode is \"remote\" or \"local\" (or 1 or 0), not " + described(argument));
    return ModeSet{unit, *mode};
}

// Takes a non-empty name, then an optional fade from 0 up to MaxFadeSeconds with 0 included. A
// fade of 0 asks for none. Leaving the fade out keeps it nullopt, so the scene's own fade applies.
Request sceneRecall(const Reader &reader)
{
    if (reader.count() < 1 || reader.count() > 2)
        return reader.wrongCount("a scene name and, if wanted, a fade in seconds");
    const auto *name = std::get_if<std::string>(&reader.argument(0));
    if (!name)
        return reader.error("the scene name must be a string, not " + described(reader.argument(0)));
    if (name->empty())
        return reader.error("the scene name is empty");
    SceneRecall recall{*name, std::nullopt};
    if (reader.count() == 2) {
        const auto fade = reader.seconds(1, "the fade", 0, MaxFadeSeconds, true);
        if (const auto *refusal = std::get_if<RequestError>(&fade))
            return *refusal;
        recall.fade = std::get<double>(fade);
    }
    return recall;
}

// With no argument, it subscribes for DefaultSubscriptionSeconds at the port the message came
// from. The seconds must be more than 0 and at most MaxSubscriptionSeconds, so 0 and 3600.5 are
// refused while 3600 is taken. A second argument must be an int32 port from 1 to 65535.
Request subscribe(const Reader &reader)
{
    if (reader.count() == 0)
        return Subscribe{DefaultSubscriptionSeconds, std::nullopt};
    if (reader.count() > 2)
        return reader.wrongCount("seconds and, if wanted, a UDP port to be told at, or nothing");
    const auto seconds = reader.seconds(0, "the subscription", 0, MaxSubscriptionSeconds, false);
    if (const auto *refusal = std::get_if<RequestError>(&seconds))
        return *refusal;
    Subscribe subscription{std::get<double>(seconds), std::nullopt};
    if (reader.count() == 2) {
        const auto *port = std::get_if<std::int32_t>(&reader.argument(1));
        if (!port)
            return reader.error("the port must be an int32, not " + described(reader.argument(1)));
        if (*port < 1 || *port > 65535)
            return reader.error("the port " + std::to_string(*port) + " is outside 1 to 65535");
        subscription.port = *port;
    }
    return subscription;
}

// The first argument picks the target through midi::targetNamed(). Each target then needs an exact
// count: 3 for level, 2 for mode and recall, 1 for go, back and undo. A first argument that is not
// a string gets the same refusal as an unknown word.
Request midiLearn(const Reader &reader)
{
    const std::string takes = "a target: \"level\" UNIT CHANNEL, \"mode\" UNIT, \"recall\" SCENE, \"go\", \"back\" or \"undo\"";
    if (reader.count() == 0)
        return reader.wrongCount(takes);
    const auto *word = std::get_if<std::string>(&reader.argument(0));
    const std::optional<midi::Target> target = word ? midi::targetNamed(*word) : std::nullopt;
    if (!target)
        return reader.error("takes " + takes + ", not " + described(reader.argument(0)) + " first");
    // Fields the target does not use stay empty or 0.
    MidiLearn learn{*target, {}, 0, {}};
    // Gives a non-empty string argument, or nullopt for an empty string or any other type, so both
    // of those get the same refusal.
    const auto text = [&](std::size_t i) -> std::optional<std::string> {
        const auto *given = std::get_if<std::string>(&reader.argument(i));
        if (!given || given->empty())
            return std::nullopt;
        return *given;
    };
    switch (*target) {
    case midi::Target::Level: {
        if (reader.count() != 3)
            return reader.wrongCount("\"level\", a unit's name and a channel");
        const std::optional<std::string> unit = text(1);
        if (!unit)
            return reader.error("the unit must be a unit's name, not " + described(reader.argument(1)));
        const auto *channel = std::get_if<std::int32_t>(&reader.argument(2));
        // Here the channel is an int32 argument, checked directly against 1 to Channels, not the
        // one-digit address part that channelOf() reads.
        if (!channel || *channel < 1 || *channel > protocol::Channels)
            return reader.error("the channel must be an int32 1 to " + std::to_string(protocol::Channels) + ", not "
                                + described(reader.argument(2)));
        learn.unitName = *unit;
        learn.channel = *channel;
        return learn;
    }
    case midi::Target::Mode: {
        if (reader.count() != 2)
            return reader.wrongCount("\"mode\" and a unit's name");
        const std::optional<std::string> unit = text(1);
        if (!unit)
            return reader.error("the unit must be a unit's name, not " + described(reader.argument(1)));
        learn.unitName = *unit;
        return learn;
    }
    case midi::Target::Recall: {
        if (reader.count() != 2)
            return reader.wrongCount("\"recall\" and a scene's name");
        const std::optional<std::string> scene = text(1);
        if (!scene)
            return reader.error("the scene must be a scene's name, not " + described(reader.argument(1)));
        learn.scene = *scene;
        return learn;
    }
    // These three leave the switch and are then checked for standing alone below.
    case midi::Target::Go:
    case midi::Target::Back:
    case midi::Target::Undo: break;
    }
    // For example, "go" with one more argument is refused as taking "\"go\" alone, not 2
    // arguments".
    if (reader.count() != 1) {
        std::string alone = "\"";
        alone += midi::targetName(*target);
        alone += "\" alone";
        return reader.wrongCount(alone);
    }
    return learn;
}

// A request without arguments.
template<typename Plain>
Request plain(const Reader &reader)
{
    if (reader.count() != 0)
        return reader.wrongCount("no argument");
    return Plain{};
}

} // namespace

// Shows only the first QuotedAddressLength (80) bytes. Any byte outside 0x20 to 0x7E, and the
// backslash itself, becomes \xHH. Escaping the backslash keeps a real "\x41" apart from an escaped
// byte, and "a\n" becomes "a\x0A".
std::string printableText(std::string_view text)
{
    std::string shown;
    for (char c : text.substr(0, QuotedAddressLength)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && c != '\\') {
            shown += c;
        } else {
            // Five bytes hold the two characters "\x", two hex digits and the terminating NUL.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            shown += escaped;
        }
    }
    // The "..." marks a cut; a text of exactly 80 bytes gets none.
    if (text.size() > QuotedAddressLength)
        shown += "...";
    return shown;
}

Request parseRequest(const Message &message)
{
    const Reader reader(message);
    // The trailing slash means the bare root, or a longer word that merely starts with the root's
    // letters, is an unknown address.
    const std::string root = std::string(address::Root) + "/";
    if (!message.address.starts_with(root))
        return RequestError{"unknown address " + printableText(message.address)};
    // These are the parts after root and slash: for ROOT/1/level/2 they are "1", "level" and "2".
    const std::vector<std::string_view> parts = partsOf(std::string_view(message.address).substr(root.size()));

    if (parts.size() == 1) {
        if (parts[0] == "undo")
            return plain<Undo>(reader);
        if (parts[0] == "subscribe")
            return subscribe(reader);
        if (parts[0] == "unsubscribe")
            return plain<Unsubscribe>(reader);
    }
    // Fixed addresses win only where both parts match, so ROOT/scene/mode still reaches the unit
    // branch below with UNIT "scene".
    if (parts.size() == 2 && parts[0] == "scene" && parts[1] == "recall")
        return sceneRecall(reader);
    if (parts.size() == 2 && parts[0] == "cue" && parts[1] == "go")
        return plain<CueGo>(reader);
    if (parts.size() == 2 && parts[0] == "cue" && parts[1] == "back")
        return plain<CueBack>(reader);
    if (parts.size() == 2 && parts[0] == "midi" && parts[1] == "learn")
        return midiLearn(reader);

    // Only UNIT/mode, UNIT/state and UNIT/level/CH are unit addresses; anything else, such as
    // UNIT/level without a channel, is unknown.
    const bool unitAddress = (parts.size() == 2 && (parts[1] == "mode" || parts[1] == "state"))
                             || (parts.size() == 3 && parts[1] == "level");
    if (!unitAddress)
        return RequestError{"unknown address " + printableText(message.address)};
    const std::string unit(parts[0]);
    // The pattern is checked before any argument, so a bad pattern is the reason given even when
    // the arguments are also wrong.
    if (const std::optional<std::string> fault = unitPatternFault(unit))
        return reader.error(*fault);
    if (parts[1] == "level")
        return levelRequest(reader, unit, parts[2]);
    if (parts[1] == "mode")
        return modeRequest(reader, unit);
    // Only UNIT/state is left here, and it takes no argument.
    if (reader.count() != 0)
        return reader.wrongCount("no argument");
    return StateQuery{unit};
}

// The check is made at compile time for each alternative: any request type with a member named
// unit yields its address. MidiLearn keeps its unit in unitName, so it gives nullptr, as do the
// requests without a unit.
const std::string *unitOf(const Request &request)
{
    return std::visit(
        [](const auto &asked) -> const std::string * {
            if constexpr (requires { asked.unit; })
                return &asked.unit;
            else
                return nullptr;
        },
        request);
}

} // namespace osc
