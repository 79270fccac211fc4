// The OSC service's way in, on bytes from anywhere: the first byte sets the chunk length the
// stream arrives in (0: all at once), the rest is the stream. It goes through both framings
// (held against an oracle that reads it whole) and through the stream that picks its framing
// from the first byte; every packet they yield, and the stream itself as one datagram, is
// decoded, made a request and, when it names units, matched against a show's units; and checked
// whole, as the service takes a bundle.
#include "check.h"
#include "oscframingoracle.h"

#include "link/protocol/addressname.h"
#include "osc/format/lengthprefix.h"
#include "osc/format/messageencoder.h"
#include "osc/format/packetcheck.h"
#include "osc/format/packetdecoder.h"
#include "osc/format/packetstream.h"
#include "osc/format/requests.h"
#include "osc/format/slip.h"
#include "osc/format/unitselection.h"

#include <cstring>
#include <string>
#include <vector>

using namespace osc;

namespace {

// Small enough that the fuzzer reaches it often.
constexpr std::size_t Limit = 512;

// A show's units; the long name keeps a pattern with many branches from being cheap.
const std::vector<UnitAddress> &units()
{
    static const std::vector<UnitAddress> list = {
        {1, "Stage_left"}, {2, "Stage_right"}, {3, "FOH"}, {4, "5"}, {5, std::string(64, 'a')}, {6, "1"},
    };
    return list;
}

std::vector<oscframingoracle::Item> itemsOf(const std::vector<Framed> &framed)
{
    std::vector<oscframingoracle::Item> items;
    for (const Framed &one : framed) {
        if (const auto *packet = std::get_if<std::string>(&one)) {
            items.push_back({0, *packet});
            continue;
        }
        const FramingError &error = std::get<FramingError>(one);
        FUZZ_CHECK(!error.reason.empty());
        items.push_back({error.fault == FramingFault::Oversize    ? 'O'
                         : error.fault == FramingFault::BadEscape ? 'E'
                                                                  : 'L',
                         {}});
    }
    return items;
}

template<typename Decoder>
std::vector<Framed> feedInChunks(Decoder &decoder, std::string_view stream, std::size_t chunk)
{
    std::vector<Framed> framed;
    while (!stream.empty()) {
        const std::size_t take = chunk == 0 ? stream.size() : std::min(chunk, stream.size());
        for (Framed &one : decoder.feed(stream.substr(0, take)))
            framed.push_back(std::move(one));
        stream.remove_prefix(take);
    }
    return framed;
}

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void checkUnits(const std::string &unit)
{
    FUZZ_CHECK(!unitPatternFault(unit));
    const std::vector<int> matching = unitsMatching(unit, units());
    for (std::size_t i = 0; i < matching.size(); ++i) {
        FUZZ_CHECK(matching[i] >= 1 && matching[i] <= static_cast<int>(units().size()));
        FUZZ_CHECK(i == 0 || matching[i] > matching[i - 1]);
    }
    // A unit's own index and its name always name it.
    if (unit.size() == 1 && unit[0] >= '1' && unit[0] <= '6')
        FUZZ_CHECK(!matching.empty());
}

void checkRequest(const Request &request)
{
    if (const auto *set = std::get_if<LevelSet>(&request)) {
        FUZZ_CHECK(set->channel >= 1 && set->channel <= 6);
        FUZZ_CHECK(set->position >= 0 && set->position <= 52);
    } else if (const auto *query = std::get_if<LevelQuery>(&request)) {
        FUZZ_CHECK(query->channel >= 1 && query->channel <= 6);
    } else if (const auto *recall = std::get_if<SceneRecall>(&request)) {
        FUZZ_CHECK(!recall->name.empty());
        FUZZ_CHECK(!recall->fade || (*recall->fade >= 0 && *recall->fade <= MaxFadeSeconds));
    } else if (const auto *subscribe = std::get_if<Subscribe>(&request)) {
        FUZZ_CHECK(subscribe->seconds > 0 && subscribe->seconds <= MaxSubscriptionSeconds);
        FUZZ_CHECK(!subscribe->port || (*subscribe->port >= 1 && *subscribe->port <= 65535));
    } else if (const auto *learn = std::get_if<MidiLearn>(&request)) {
        const bool unitTarget = learn->target == midi::Target::Level || learn->target == midi::Target::Mode;
        FUZZ_CHECK(unitTarget != learn->unitName.empty());
        FUZZ_CHECK(learn->target == midi::Target::Level ? learn->channel >= 1 && learn->channel <= 6 : learn->channel == 0);
        FUZZ_CHECK((learn->target == midi::Target::Recall) != learn->scene.empty());
    } else if (const auto *error = std::get_if<RequestError>(&request)) {
        FUZZ_CHECK(!error->reason.empty());
    }
    if (const std::string *unit = unitOf(request))
        checkUnits(*unit);
}

// A message of the types the address space takes comes back the same through liblo's
// serialiser and our reading.
void checkRoundTrip(const Message &message)
{
    std::vector<Value> values;
    for (const Argument &argument : message.arguments) {
        if (const auto *number = std::get_if<std::int32_t>(&argument))
            values.emplace_back(*number);
        else if (const auto *fraction = std::get_if<float>(&argument))
            values.emplace_back(*fraction);
        else if (const auto *text = std::get_if<std::string>(&argument))
            values.emplace_back(*text);
        else
            return;
    }
    const DecodedPacket again = decodePacket(encodeMessage(message.address, values));
    FUZZ_CHECK(again.ok() && again.messages.size() == 1);
    const Message &back = again.messages.front();
    FUZZ_CHECK(back.address == message.address && back.arguments.size() == message.arguments.size());
    for (std::size_t i = 0; i < back.arguments.size(); ++i) {
        const auto *sent = std::get_if<float>(&message.arguments[i]);
        const auto *read = std::get_if<float>(&back.arguments[i]);
        FUZZ_CHECK(sent ? read && sameBits(*sent, *read) : back.arguments[i] == message.arguments[i]);
    }
}

// All of the packet's requests, each good and due within the hold, or none and its reasons.
void checkWhole(const std::vector<Message> &messages)
{
    const auto now = systemTime(TimeTag{0xE8000000u, 0});
    const CheckedPacket checked = osc::checkPacket(messages, units(), now);
    FUZZ_CHECK(checked.faulty <= messages.size());
    if (!checked.ok()) {
        FUZZ_CHECK(checked.requests.empty());
        FUZZ_CHECK(checked.reasons.size() == std::min(checked.faulty, MaxReasonsGiven) + (checked.faulty > MaxReasonsGiven ? 1 : 0));
        for (const std::string &reason : checked.reasons)
            FUZZ_CHECK(!reason.empty());
        return;
    }
    FUZZ_CHECK(checked.reasons.empty() && checked.requests.size() == messages.size());
    for (const TimedRequest &timed : checked.requests) {
        FUZZ_CHECK(!std::holds_alternative<RequestError>(timed.request));
        if (const std::string *unit = unitOf(timed.request))
            FUZZ_CHECK(!unitsMatching(*unit, units()).empty());
        FUZZ_CHECK(!timed.due || (*timed.due > now && *timed.due - now <= LongestHold));
    }
}

void checkPacket(std::string_view packet)
{
    const DecodedPacket decoded = decodePacket(packet);
    if (!decoded.ok()) {
        FUZZ_CHECK(decoded.messages.empty());
        return;
    }
    // Every message takes at least its address, its type tags and, in a bundle, its size.
    FUZZ_CHECK(decoded.messages.size() <= packet.size() / 8);
    for (const Message &message : decoded.messages) {
        FUZZ_CHECK(!message.address.empty() && message.address.front() == '/');
        checkRequest(parseRequest(message));
        checkRoundTrip(message);
    }
    checkWhole(decoded.messages);
}

void checkFraming(const std::vector<Framed> &framed, const std::vector<oscframingoracle::Item> &expected,
                  Framing framing)
{
    FUZZ_CHECK(itemsOf(framed) == expected);
    for (const Framed &one : framed) {
        const auto *packet = std::get_if<std::string>(&one);
        if (!packet)
            continue;
        FUZZ_CHECK(!packet->empty() && packet->size() <= Limit);
        // Framed again, it comes out alone and the same.
        PacketStream again(framing, Limit);
        const std::vector<Framed> back = again.feed(osc::frame(framing, *packet));
        FUZZ_CHECK(back.size() == 1 && std::get<std::string>(back.front()) == *packet && !again.insidePacket());
        checkPacket(*packet);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t chunk = data[0];
    const std::string_view stream(reinterpret_cast<const char *>(data) + 1, size - 1);

    SlipDecoder slip(Limit);
    checkFraming(feedInChunks(slip, stream, chunk), oscframingoracle::slip(stream, Limit), Framing::Slip);

    LengthDecoder length(Limit);
    const std::vector<Framed> lengthFramed = feedInChunks(length, stream, chunk);
    checkFraming(lengthFramed, oscframingoracle::length(stream, Limit), Framing::Length);
    FUZZ_CHECK(length.failed() == (!lengthFramed.empty() && std::holds_alternative<FramingError>(lengthFramed.back())));

    // The stream that picks its framing yields what that framing's decoder does.
    PacketStream picking(std::nullopt, Limit);
    const std::vector<Framed> picked = feedInChunks(picking, stream, chunk);
    if (!stream.empty()) {
        const Framing framing = framingOf(static_cast<std::uint8_t>(stream.front()));
        FUZZ_CHECK(picking.framing() == framing);
        FUZZ_CHECK(itemsOf(picked) == (framing == Framing::Slip ? oscframingoracle::slip(stream, Limit)
                                                                : oscframingoracle::length(stream, Limit)));
    }

    // The stream as one datagram.
    checkPacket(stream);

    // Any bytes as a show's unit name give an address name of safe characters only.
    const std::string name = protocol::addressName(stream);
    FUZZ_CHECK(name.size() <= stream.size());
    for (char c : name)
        FUZZ_CHECK((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'
                   || c == '.');
    return 0;
}
