/*
 * Builds the OSC packets the service sends back to peers. Each function puts together an address
 * under address::Root and a list of int32, float and string values, then hands both to
 * encodeMessage. Unit feedback goes under the root, the unit's address name and a suffix. The two
 * MIDI learn replies both describe a control's target through targetValues, so they list it the
 * same way.
 */
#include "osc/format/feedback.h"

#include "link/protocol/addressname.h"
#include "link/protocol/levelscale.h"
#include "osc/format/addresses.h"
#include "osc/format/levelvalues.h"
#include "osc/format/messageencoder.h"
#include "osc/format/unitselection.h"

namespace osc {

namespace {

// The show name is turned into its address form here, so callers pass the name as the show has it;
// for example, rest "mode" gives Root, then "/", the address name and "/mode".
std::string unitAddress(std::string_view unitName, std::string_view rest)
{
    return std::string(address::Root) + "/" + protocol::addressName(unitName) + "/" + std::string(rest);
}

// The target's name always comes first. Level then adds the unit and the channel, Mode adds only
// the unit, and Recall adds the scene; any other target is sent as its name alone.
std::vector<Value> targetValues(const midi::MidiControl &control)
{
    std::vector<Value> values{std::string(midi::targetName(control.target))};
    if (control.target == midi::Target::Level || control.target == midi::Target::Mode)
        values.emplace_back(control.unit);
    if (control.target == midi::Target::Level)
        values.emplace_back(std::int32_t{control.channel});
    if (control.target == midi::Target::Recall)
        values.emplace_back(control.scene);
    return values;
}

} // namespace

std::string levelFeedback(std::string_view unitName, int channel, int position)
{
    return encodeMessage(unitAddress(unitName, "level/" + std::to_string(channel)),
                         {std::int32_t{position}, fractionOfPosition(position), protocol::levelText(position)});
}

std::string modeFeedback(std::string_view unitName, protocol::Mode mode)
{
    return encodeMessage(unitAddress(unitName, "mode"),
                         {std::string(protocol::modeName(mode))});
}

std::string linkFeedback(std::string_view unitName, bool connected)
{
    return encodeMessage(unitAddress(unitName, "link"), {std::string(connected ? "connected" : "not connected")});
}

std::string learnArmedReply(const midi::MidiControl &target)
{
    return encodeMessage(std::string(address::Root) + "/midi/learn/armed", targetValues(target));
}

std::string learnedReply(const midi::MidiControl &control)
{
    // Any kind other than ControlChange or Note is written as "pitchBend".
    const std::string kind = control.kind == midi::MessageKind::ControlChange ? "cc"
                             : control.kind == midi::MessageKind::Note        ? "note"
                                                                              : "pitchBend";
    std::vector<Value> values{kind, std::int32_t{control.number}, std::int32_t{control.midiChannel}};
    for (Value &value : targetValues(control))
        values.push_back(std::move(value));
    return encodeMessage(std::string(address::Root) + "/midi/learned", values);
}

std::string errorReply(std::string_view reason)
{
    return encodeMessage(address::Error, {std::string(reason)});
}

} // namespace osc
