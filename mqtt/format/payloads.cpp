/*
 * Writes the state payloads and reads the command payloads for MQTT. readLevelCommand picks a
 * reader by the payload's shape: an object with "position" or "db", a JSON number, a JSON string,
 * or raw text for the level text reader. Refusals built by levelRefused end with the list of
 * accepted forms. readRecallCommand takes a raw scene name or an object with a scene and a fade.
 * Every JSON payload written goes through written(), with its members in insertion order and bytes
 * that are not UTF-8 replaced.
 */
#include "mqtt/format/payloads.h"

#include "link/protocol/levelscale.h"
#include "link/protocol/leveltext.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>

namespace mqtt {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// These sizes are checked before any parsing.
constexpr std::size_t MaxLevelBytes = 256;
constexpr std::size_t MaxRecallBytes = 4096;
constexpr double MaxFadeSeconds = 60;

const int TopDecibels = protocol::levelDecibels(protocol::TopPosition);

// Published texts may hold what a peer wrote (a topic, a scene's name): bytes that are not
// UTF-8 are replaced rather than thrown on.
std::string written(const ordered_json &value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// Only ASCII white space is trimmed.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// Only the first non-space byte decides, so "{oops" counts as meant for JSON and is refused rather
// than read as text.
bool looksLikeObject(std::string_view payload)
{
    const std::string_view text = trimmed(payload);
    return !text.empty() && text.front() == '{';
}

// Never throws: a payload that is not JSON (or not UTF-8 inside its strings) is discarded.
json parsed(std::string_view payload) { return json::parse(payload, nullptr, false); }

const json *field(const json &object, const char *name)
{
    const auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

// A JSON number that is whole, however it was written (-6, -6.0, -6e0), from first to last.
std::optional<int> wholeNumber(const json &value, int first, int last)
{
    if (!value.is_number())
        return std::nullopt;
    // For example, -6e0 gives -6.0, which equals its floor, so -6 is returned; -6.5 fails. NaN
    // fails the range test because every comparison with it is false.
    const double number = value.get<double>();
    if (!(number >= first && number <= last) || number != std::floor(number))
        return std::nullopt;
    return static_cast<int>(number);
}

// The position of a whole number of dB; -40, the scale's lowest value, is Off.
std::optional<int> positionOfDecibels(int decibels)
{
    // Positions are scanned from the top to Off, and the first whose dB matches wins. A dB value
    // no position has gives nothing.
    for (int position = protocol::TopPosition; position <= protocol::OffPosition; ++position) {
        if (protocol::levelDecibels(position) == decibels)
            return position;
    }
    return std::nullopt;
}

const std::string &levelExpected()
{
    // Built once, on first use.
    static const std::string text = "expected a level: whole dB from " + std::to_string(TopDecibels) + " to "
                                    + std::to_string(OffDecibels) + ", \"Off\", or {\"position\": "
                                    + std::to_string(protocol::TopPosition) + ".."
                                    + std::to_string(protocol::OffPosition) + "}";
    return text;
}

LevelCommand levelRefused(std::string_view why)
{
    // With no reason, the text is just the accepted forms; otherwise it is "REASON; " followed by
    // them.
    return {std::nullopt, why.empty() ? levelExpected() : std::string(why) + "; " + levelExpected()};
}

LevelCommand levelOfNumber(double decibels)
{
    // Infinity and NaN count as no level at all, so only the accepted forms are given.
    if (!std::isfinite(decibels))
        return levelRefused({});
    // The whole-number check comes before the range check, so -40.5 is reported as not whole dB.
    if (decibels != std::floor(decibels))
        return levelRefused("the level is not whole dB");
    if (!(decibels >= OffDecibels && decibels <= TopDecibels))
        return levelRefused("the level is off the scale");
    return {positionOfDecibels(static_cast<int>(decibels)), {}};
}

// The number in a level text the scale has no position for ("-40", "-40.0 dB").
std::optional<double> numberInLevelText(std::string_view text)
{
    text = trimmed(text);
    // A trailing "dB" in any case is cut off through the ASCII case bit: "-40.0 dB" becomes
    // "-40.0".
    if (text.size() >= 2 && (text[text.size() - 2] | 0x20) == 'd' && (text.back() | 0x20) == 'b')
        text = trimmed(text.substr(0, text.size() - 2));
    // from_chars refuses a leading '+', so it is dropped here.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    double number = 0;
    const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (fault != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return number;
}

LevelCommand levelOfText(std::string_view text)
{
    const protocol::LevelTextReading reading = protocol::readLevelText(text);
    switch (reading.fault) {
    case protocol::LevelTextFault::None:
        return {reading.position, {}};
    case protocol::LevelTextFault::NotWhole:
        return levelRefused("the level is not whole dB");
    case protocol::LevelTextFault::OffTheScale:
        // The level text reader has no position for -40, so a text that reads exactly -40 is
        // mapped to Off here: "-40.0 dB" gives OffPosition.
        if (numberInLevelText(text) == OffDecibels)
            return {protocol::OffPosition, {}};
        return levelRefused("the level is off the scale");
    case protocol::LevelTextFault::NotALevel:
        break;
    }
    return levelRefused({});
}

LevelCommand levelOfObject(const json &object)
{
    const json *position = field(object, "position");
    const json *decibels = field(object, "db");
    // Both present is refused outright, without the list of forms.
    if (position && decibels)
        return {std::nullopt, "give \"position\" or \"db\", not both"};
    if (position) {
        if (const std::optional<int> read = wholeNumber(*position, protocol::TopPosition, protocol::OffPosition))
            return {read, {}};
        return {std::nullopt, "\"position\" is not a whole number from " + std::to_string(protocol::TopPosition)
                                  + " to " + std::to_string(protocol::OffPosition)};
    }
    if (decibels) {
        if (const std::optional<int> read = wholeNumber(*decibels, OffDecibels, TopDecibels))
            return {positionOfDecibels(*read), {}};
        return {std::nullopt, "\"db\" is not whole dB from " + std::to_string(TopDecibels) + " to "
                                  + std::to_string(OffDecibels)};
    }
    return levelRefused({});
}

} // namespace

std::string levelState(int position)
{
    ordered_json state;
    state["position"] = position;
    state["db"] = protocol::levelDecibels(position);
    state["text"] = protocol::spokenLevel(position);
    return written(state);
}

std::string modeState(protocol::Mode mode) { return std::string(protocol::modeName(mode)); }
std::string linkState(bool up) { return up ? "up" : "down"; }

LevelCommand readLevelCommand(std::string_view payload)
{
    // The size is checked before parsing, so an oversized payload is never parsed.
    if (payload.size() > MaxLevelBytes)
        return {std::nullopt, "a level is at most " + std::to_string(MaxLevelBytes) + " bytes"};
    const json value = parsed(payload);
    // The shape is taken from the raw payload: an unparsable "{..." is discarded by the parser and
    // then refused here.
    if (looksLikeObject(payload)) {
        if (!value.is_object())
            return levelRefused("the payload is not valid JSON");
        return levelOfObject(value);
    }
    // "-6.0" parses as a JSON number and is accepted as -6.
    if (value.is_number())
        return levelOfNumber(value.get<double>());
    // A quoted text such as "\"-6 dB\"" is read as its contents.
    if (value.is_string())
        return levelOfText(value.get_ref<const std::string &>());
    // Valid JSON of another kind (true, null, an array) is no level.
    if (!value.is_discarded())
        return levelRefused({});
    // Text that is not JSON, such as -6 dB or Off, goes to the level text reader as it stands.
    return levelOfText(payload);
}

ModeCommand readModeCommand(std::string_view payload)
{
    if (const std::optional<protocol::Mode> mode = protocol::modeFromName(payload))
        return {mode, {}};
    return {std::nullopt, "expected a mode: \"" + std::string(protocol::modeName(protocol::Mode::Remote)) + "\" or \""
                              + std::string(protocol::modeName(protocol::Mode::Local)) + "\""};
}

RecallCommand readRecallCommand(std::string_view payload)
{
    if (payload.size() > MaxRecallBytes)
        return {{}, std::nullopt, "a recall is at most " + std::to_string(MaxRecallBytes / 1024) + " KiB"};
    const std::string expected = "expected a scene's name, or {\"scene\": NAME, \"fade\": SECONDS}";
    if (payload.empty())
        return {{}, std::nullopt, expected};
    // A name is taken byte for byte, spaces included, with no trimming.
    if (!looksLikeObject(payload))
        return {std::string(payload), std::nullopt, {}};

    const json value = parsed(payload);
    if (!value.is_object())
        return {{}, std::nullopt, "the payload is not valid JSON; " + expected};
    const json *scene = field(value, "scene");
    // The scene must be a non-empty string.
    if (!scene || !scene->is_string() || scene->get_ref<const std::string &>().empty())
        return {{}, std::nullopt, "\"scene\" is not a scene's name; " + expected};
    RecallCommand recall{scene->get<std::string>(), std::nullopt, {}};
    if (const json *fade = field(value, "fade")) {
        // A fade that is not a number becomes -1, so it fails the 0 to 60 range check like any
        // value out of range.
        const double seconds = fade->is_number() ? fade->get<double>() : -1;
        if (!(seconds >= 0 && seconds <= MaxFadeSeconds))
            return {{}, std::nullopt, "\"fade\" is not 0 to " + std::to_string(static_cast<int>(MaxFadeSeconds))
                                          + " seconds"};
        recall.fadeSeconds = seconds;
    }
    return recall;
}

std::string resultPayload(std::string_view action, bool ok, std::string_view text, const std::vector<UnitResult> &units)
{
    ordered_json result;
    result["action"] = action;
    result["ok"] = ok;
    result["text"] = text;
    // "units" is always present, as an empty array when there are no units.
    result["units"] = ordered_json::array();
    for (const UnitResult &unit : units)
        result["units"].push_back(ordered_json{{"name", unit.name}, {"ok", unit.ok}, {"text", unit.text}});
    return written(result);
}

std::string errorPayload(std::string_view topic, std::string_view reason)
{
    ordered_json error;
    error["topic"] = topic;
    error["error"] = reason;
    return written(error);
}

} // namespace mqtt
