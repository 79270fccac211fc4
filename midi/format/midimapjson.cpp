/*
 * Reads the show's "midi" section from JSON text into a MidiMap and stops at the first fault,
 * which it reports with its dotted place (for example midi.controls[2].cc). readMidiMap limits the
 * text size, parses it without exceptions and hands the object to a Reader. The Reader checks the
 * port, then each control in turn: its channel, its single message, its target and the fields that
 * target needs, and finally that no earlier control uses the same message. sectionWithControl
 * parses the section text again, writes the control in the shape the Reader accepts, removes
 * stored controls on the same message (found with Reader::messageOf) and appends the new one.
 */
#include "midi/format/midimapjson.h"

#include "link/protocol/texts.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <sstream>
#include <utility>

namespace midi {

namespace {

using nlohmann::json;

constexpr int MidiChannels = 16;
constexpr int DataTop = 127;

// Renders a value for the "found ..." part of a fault: strings in quotes, lists and objects by
// their kind, floats through a stream. A missing field (a null pointer) reads "nothing", which is
// kept apart from a JSON null.
std::string found(const json *value)
{
    if (!value)
        return "nothing";
    switch (value->type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return value->get<bool>() ? "true" : "false";
    case json::value_t::string: return '"' + value->get<std::string>() + '"';
    case json::value_t::array: return "a list";
    case json::value_t::object: return "an object";
    case json::value_t::number_float: {
        std::ostringstream text;
        text << value->get<double>();
        return text.str();
    }
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return value->dump();
    default: break;
    }
    return "nothing";
}

// Gives a pointer into the object, or nullptr when the key is absent, so each check treats
// "missing" and "wrong type" with one test.
const json *field(const json &object, const char *key)
{
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Any JSON number passes if its value is whole and lies within the bounds, so 3.0 reads as 3,
// while 3.5 fails, as does 200 against 0..127. Missing fields and non-numbers give nothing.
std::optional<int> wholeNumber(const json *value, int lowest, int highest)
{
    if (!value || !value->is_number())
        return std::nullopt;
    const double number = value->get<double>();
    if (number != std::floor(number) || number < lowest || number > highest)
        return std::nullopt;
    return static_cast<int>(number);
}

// For example, range(1, 16) gives "from 1 to 16".
std::string range(int lowest, int highest)
{
    return "from " + std::to_string(lowest) + " to " + std::to_string(highest);
}

// Reads one element at a time and keeps the first fault with its place.
class Reader
{
public:
    explicit Reader(const std::vector<std::string> &unitNames) : m_unitNames(unitNames) {}

    // Overwrites m_error and returns false, so a caller can write "return fail(...)". Because each
    // caller stops at the first false, the message kept is the first fault's.
    bool fail(const std::string &place, const std::string &expected, const json *value)
    {
        m_error = place + ": expected " + expected + ", found " + found(value);
        return false;
    }
    bool failWith(const std::string &place, const std::string &message)
    {
        m_error = place + ": " + message;
        return false;
    }
    const std::string &error() const { return m_error; }

    // The port must be a non-empty string within MostPortPatternBytes. A missing controls field
    // leaves the map with no controls and succeeds. The list size is checked before any control is
    // read.
    bool section(const json &value, MidiMap &out)
    {
        if (!value.is_object())
            return fail("midi", "an object with port and controls", &value);
        const json *port = field(value, "port");
        if (!port || !port->is_string() || port->get_ref<const std::string &>().empty()
            || port->get_ref<const std::string &>().size() > MostPortPatternBytes)
            return fail("midi.port", "a part of the port's name, 1 to " + std::to_string(MostPortPatternBytes) + " bytes", port);
        out.port = port->get<std::string>();
        const json *controls = field(value, "controls");
        if (!controls)
            return true;
        if (!controls->is_array())
            return fail("midi.controls", "a list", controls);
        if (controls->size() > MostControls)
            return failWith("midi.controls", "expected at most " + std::to_string(MostControls) + " controls, found "
                                                 + std::to_string(controls->size()));
        for (std::size_t i = 0; i < controls->size(); ++i) {
            // The place given to every fault in this control, for example "midi.controls[3]".
            const std::string at = "midi.controls[" + std::to_string(i) + ']';
            MidiControl parsed;
            // Each control is checked against those already accepted before it is appended, so the
            // index in a duplicate fault always names an earlier entry.
            if (!control((*controls)[i], at, parsed) || !unique(out, parsed, at))
                return false;
            out.controls.push_back(std::move(parsed));
        }
        return true;
    }

    // The MIDI channel and message of a control, without its target.
    bool messageOf(const json &value, MidiControl &out)
    {
        // A bad channel fails here without setting m_error. The empty place passed to message
        // leaves its fault text unusable; sectionWithControl only needs true or false.
        const auto midiChannel = wholeNumber(field(value, "midiChannel"), 1, MidiChannels);
        if (!midiChannel)
            return false;
        out.midiChannel = *midiChannel;
        return message(value, "", out);
    }

private:
    bool control(const json &value, const std::string &at, MidiControl &out)
    {
        if (!value.is_object())
            return fail(at, "a control object", &value);
        const json *channel = field(value, "midiChannel");
        const auto midiChannel = wholeNumber(channel, 1, MidiChannels);
        if (!midiChannel)
            return fail(at + ".midiChannel", "a MIDI channel " + range(1, MidiChannels), channel);
        // The message is read before the target, because target() checks the target against the
        // kind that message() sets.
        out.midiChannel = *midiChannel;
        return message(value, at, out) && target(value, at, out);
    }

    bool message(const json &value, const std::string &at, MidiControl &out)
    {
        const json *cc = field(value, "cc");
        const json *note = field(value, "note");
        const json *pitchBend = field(value, "pitchBend");
        // Exactly one of the three keys must be present. Otherwise the fault lists those given:
        // "none", "cc and note", or "cc, note and pitchBend".
        if ((cc != nullptr) + (note != nullptr) + (pitchBend != nullptr) != 1) {
            std::vector<std::string> present;
            for (const auto &[name, given] : {std::pair{"cc", cc}, std::pair{"note", note}, std::pair{"pitchBend", pitchBend}}) {
                if (given)
                    present.push_back(name);
            }
            std::string listed = present.empty() ? "none" : present.front();
            for (std::size_t i = 1; i < present.size(); ++i)
                listed += (i + 1 == present.size() ? " and " : ", ") + present[i];
            return failWith(at, "expected one of cc, note or pitchBend, found " + listed);
        }
        if (pitchBend) {
            // Anything but the boolean true is a fault, false included.
            if (*pitchBend != true)
                return fail(at + ".pitchBend", "true", pitchBend);
            out.kind = MessageKind::PitchBend;
            return true;
        }
        const bool isCc = cc != nullptr;
        // One range check serves both cc and note; only the wording of the fault differs.
        const auto number = wholeNumber(isCc ? cc : note, 0, DataTop);
        if (!number)
            return fail(at + (isCc ? ".cc" : ".note"), std::string(isCc ? "a control" : "a note") + " number " + range(0, DataTop), isCc ? cc : note);
        out.kind = isCc ? MessageKind::ControlChange : MessageKind::Note;
        out.number = *number;
        return true;
    }

    bool target(const json &value, const std::string &at, MidiControl &out)
    {
        const json *target = field(value, "target");
        // A missing target, a target that is not a string and an unknown name all give the same
        // fault.
        const std::optional<Target> named = target && target->is_string()
                                                ? targetNamed(target->get_ref<const std::string &>())
                                                : std::nullopt;
        if (!named)
            return fail(at + ".target", "\"level\", \"mode\", \"recall\", \"go\", \"back\" or \"undo\"", target);
        out.target = *named;
        // A mismatch is reported at the message's own field (.note or .pitchBend), with wording
        // for that kind. A control change is not checked here.
        if (out.kind == MessageKind::Note && !kindFitsTarget(out.kind, out.target))
            return failWith(at + ".note", "a level follows a cc or pitchBend, not a note");
        if (out.kind == MessageKind::PitchBend && !kindFitsTarget(out.kind, out.target))
            return failWith(at + ".pitchBend", "a pitch bend sets a level, not a " + std::string(targetName(*named)));
        // Only level, mode and recall read more fields: level needs a unit and a channel, mode a
        // unit, and recall a scene. Other targets read none, and extra fields are left alone.
        switch (out.target) {
        case Target::Level: return unit(value, at, out) && channel(value, at, out);
        case Target::Mode: return unit(value, at, out);
        case Target::Recall: return scene(value, at, out);
        default: break;
        }
        return true;
    }

    bool unit(const json &value, const std::string &at, MidiControl &out)
    {
        const json *unit = field(value, "unit");
        if (!unit || !unit->is_string() || unit->get_ref<const std::string &>().empty())
            return fail(at + ".unit", "a unit's name", unit);
        out.unit = unit->get<std::string>();
        // The name must match one of the show's unit names exactly. With an empty list, every unit
        // fails.
        if (std::find(m_unitNames.begin(), m_unitNames.end(), out.unit) == m_unitNames.end())
            return failWith(at + ".unit", "no unit named \"" + out.unit + "\" in units");
        return true;
    }

    bool channel(const json &value, const std::string &at, MidiControl &out)
    {
        const json *channel = field(value, "channel");
        const auto number = wholeNumber(channel, 1, protocol::Channels);
        if (!number)
            return fail(at + ".channel", "a channel " + range(1, protocol::Channels), channel);
        out.channel = *number;
        return true;
    }

    bool scene(const json &value, const std::string &at, MidiControl &out)
    {
        // Any non-empty name is accepted, because the scene is not checked against stored scenes.
        const json *scene = field(value, "scene");
        if (!scene || !scene->is_string() || scene->get_ref<const std::string &>().empty())
            return fail(at + ".scene", "a scene's name", scene);
        out.scene = scene->get<std::string>();
        return true;
    }

    // Two controls on one message would leave the second dead.
    bool unique(const MidiMap &map, const MidiControl &control, const std::string &at)
    {
        const auto same = std::find_if(map.controls.begin(), map.controls.end(), [&](const MidiControl &other) {
            return sameMessage(other, control);
        });
        if (same == map.controls.end())
            return true;
        // The index counts accepted controls, which equals the list position because reading stops
        // at the first fault. For example, a cc 7 on channel 1 at [0] and again at [3] gives
        // "midi.controls[3]: the same MIDI message as controls[0]".
        return failWith(at, "the same MIDI message as controls[" + std::to_string(same - map.controls.begin()) + ']');
    }

    const std::vector<std::string> &m_unitNames;
    std::string m_error;
};

} // namespace

MidiMapRead readMidiMap(std::string_view text, const std::vector<std::string> &unitNames)
{
    // The size is checked first, so oversized text is never parsed.
    if (text.size() > MostMidiSectionBytes)
        return {std::nullopt, "midi: expected at most " + std::to_string(MostMidiSectionBytes) + " bytes, found " + std::to_string(text.size())};
    // No callback and no exceptions: text that is not JSON comes back as a discarded value.
    const json value = json::parse(text, nullptr, false);
    if (value.is_discarded())
        return {std::nullopt, "midi: not valid JSON"};
    Reader reader(unitNames);
    MidiMap map;
    if (!reader.section(value, map))
        return {std::nullopt, reader.error()};
    return {std::move(map), {}};
}

std::string sectionWithControl(std::string_view text, const MidiControl &control)
{
    // Text that is not a JSON object gives an empty string. Otherwise the port and any unknown
    // fields are kept as parsed and written out again.
    json section = json::parse(text, nullptr, false);
    if (section.is_discarded() || !section.is_object())
        return {};
    // Written with the keys the reader accepts: midiChannel, the one message key, target, and only
    // the fields that target reads.
    json written = {{"midiChannel", control.midiChannel}};
    switch (control.kind) {
    case MessageKind::ControlChange: written["cc"] = control.number; break;
    case MessageKind::Note: written["note"] = control.number; break;
    case MessageKind::PitchBend: written["pitchBend"] = true; break;
    }
    written["target"] = std::string(targetName(control.target));
    if (control.target == Target::Level || control.target == Target::Mode)
        written["unit"] = control.unit;
    if (control.target == Target::Level)
        written["channel"] = control.channel;
    if (control.target == Target::Recall)
        written["scene"] = control.scene;

    // operator[] adds "controls" when it is missing. A value there that is not a list is replaced
    // by an empty list, and what it held is lost.
    json &controls = section["controls"];
    if (!controls.is_array())
        controls = json::array();
    // Read as the section reads them: a control that is not one is left for the reader to tell.
    const std::vector<std::string> noUnits;
    // A fresh Reader is used for each entry. Entries that are not objects, or whose channel or
    // message cannot be read, are kept.
    const auto onTheSameMessage = [&](const json &each) {
        Reader reader(noUnits);
        MidiControl other;
        return each.is_object() && reader.messageOf(each, other) && sameMessage(other, control);
    };
    // Every entry on the same message is dropped, repeated ones included, and the new control goes
    // last.
    controls.erase(std::remove_if(controls.begin(), controls.end(), onTheSameMessage), controls.end());
    controls.push_back(std::move(written));
    // Compact text with no indentation; with the default json type, keys come out sorted by name.
    return section.dump();
}

} // namespace midi
