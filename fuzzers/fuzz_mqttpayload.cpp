// The MQTT front end's way in, on bytes from anywhere as one message's payload and as its topic:
// every command payload is read or refused with a reason, in range and within its bound; a
// topic taken for a command is exactly the topic the service writes for it. And whatever a name
// holds (a unit's or a scene's, from a show file that may not be UTF-8), every payload and
// discovery config the service publishes with it is JSON.
#include "check.h"

#include "link/protocol/addressname.h"
#include "link/protocol/levelscale.h"
#include "mqtt/format/discovery.h"
#include "mqtt/format/payloads.h"
#include "mqtt/format/topics.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

using namespace mqtt;

namespace {

bool isJsonObject(const std::string &text)
{
    const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
    return !parsed.is_discarded() && parsed.is_object();
}

std::string_view trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\n\r\v\f");
    return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

// The topic the service writes for what a command topic was taken to address.
std::string topicOf(const TopicBase &base, const CommandTarget &target)
{
    switch (target.kind) {
    case CommandTarget::Kind::Level:
        return topic::commandOf(topic::unitLevel(base, target.unit, target.channel));
    case CommandTarget::Kind::Mode:
        return topic::commandOf(topic::unitMode(base, target.unit));
    case CommandTarget::Kind::Recall:
        return topic::showCommand(base, "recall");
    case CommandTarget::Kind::Go:
        return topic::showCommand(base, "go");
    case CommandTarget::Kind::Back:
        return topic::showCommand(base, "back");
    case CommandTarget::Kind::Undo:
        return topic::showCommand(base, "undo");
    }
    return {};
}

void checkCommands(const std::string &bytes)
{
    const LevelCommand level = readLevelCommand(bytes);
    FUZZ_CHECK(level.position.has_value() == level.error.empty());
    if (level.position) {
        FUZZ_CHECK(*level.position >= protocol::TopPosition && *level.position <= protocol::OffPosition);
        FUZZ_CHECK(bytes.size() <= 256);
        FUZZ_CHECK(isJsonObject(levelState(*level.position)));
    }

    const ModeCommand mode = readModeCommand(bytes);
    FUZZ_CHECK(mode.mode.has_value() == mode.error.empty());
    FUZZ_CHECK(mode.mode.has_value() == (bytes == "remote" || bytes == "local"));

    const RecallCommand recall = readRecallCommand(bytes);
    FUZZ_CHECK(recall.scene.empty() == !recall.error.empty());
    if (recall.fadeSeconds)
        FUZZ_CHECK(*recall.fadeSeconds >= 0 && *recall.fadeSeconds <= 60);
    // A payload that is no JSON object is the scene's name as it is.
    const std::string_view start = trimmed(bytes);
    if (!bytes.empty() && bytes.size() <= 4096 && (start.empty() || start.front() != '{'))
        FUZZ_CHECK(recall.scene == bytes && !recall.fadeSeconds);
}

void checkTopic(const std::string &bytes)
{
    const TopicBase base{"klv/a", "ha", "main"};
    for (const std::string &topic : {bytes, "klv/a/" + bytes}) {
        if (const std::optional<CommandTarget> target = commandTarget(base, topic)) {
            FUZZ_CHECK(topicOf(base, *target) == topic);
            FUZZ_CHECK(target->kind != CommandTarget::Kind::Level || (target->channel >= 1 && target->channel <= 6));
        }
    }
}

void checkWritten(const std::string &bytes)
{
    FUZZ_CHECK(isJsonObject(errorPayload(bytes, bytes)));
    FUZZ_CHECK(isJsonObject(resultPayload(bytes, false, bytes, {{bytes, true, bytes}})));
    // The configs take most of the time: a short input in four (a name's bytes show as well
    // there) keeps the rest fast.
    if (bytes.size() > 64 || bytes.size() % 4 != 0)
        return;
    const TopicBase base;
    for (const RetainedMessage &config : unitDiscovery(base, {bytes, protocol::addressName(bytes)}))
        FUZZ_CHECK(isJsonObject(config.payload));
    for (const RetainedMessage &config : serviceDiscovery(base, {bytes, "Intro"}))
        FUZZ_CHECK(isJsonObject(config.payload));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    checkCommands(bytes);
    checkTopic(bytes);
    checkWritten(bytes);
    return 0;
}
