// The web remote's way in, on bytes from anywhere as one WebSocket text message: whatever
// comes, it is one request whole and in range, or refused with a reason. And whatever a name
// holds (a scene's or a unit's, from a show file that may not be UTF-8), every message the
// service writes with it is JSON a browser can read.
#include "check.h"

#include "link/protocol/levelscale.h"
#include "web/protocol/clientmessage.h"
#include "web/protocol/servermessages.h"

#include <nlohmann/json.hpp>

#include <string>
#include <variant>

using namespace webmsg;

namespace {

bool isJsonObject(const std::string &text)
{
    const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
    return !parsed.is_discarded() && parsed.is_object() && parsed.contains("type");
}

void checkRequest(const ClientRequest &request)
{
    if (const auto *refused = std::get_if<Refused>(&request)) {
        FUZZ_CHECK(!refused->message.empty());
        FUZZ_CHECK(isJsonObject(errorMessage(ErrorCode::BadMessage, refused->message)));
    } else if (const auto *level = std::get_if<SetLevel>(&request)) {
        FUZZ_CHECK(!level->unit.empty());
        FUZZ_CHECK(level->channel >= 1 && level->channel <= 6);
        FUZZ_CHECK(level->position >= protocol::TopPosition && level->position <= protocol::OffPosition);
        FUZZ_CHECK(isJsonObject(levelMessage(level->unit, level->channel, level->position)));
    } else if (const auto *mode = std::get_if<SetMode>(&request)) {
        FUZZ_CHECK(!mode->unit.empty());
    } else if (const auto *recall = std::get_if<RecallScene>(&request)) {
        FUZZ_CHECK(!recall->scene.empty());
    }
    FUZZ_CHECK(changes(request) == !(std::holds_alternative<Refused>(request) || std::holds_alternative<PresentToken>(request)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    checkRequest(parseClientMessage(bytes));

    UnitView unit{bytes, true, protocol::Mode::Local, {0, 12, 18, 52, std::nullopt, 3}};
    const ShowView show{true, {{bytes, 2.5}}, {bytes, "Intro"}, 0};
    FUZZ_CHECK(isJsonObject(stateMessage({Role::Viewer, bytes, true}, {unit}, show)));
    FUZZ_CHECK(isJsonObject(unitMessage(unit)));
    FUZZ_CHECK(isJsonObject(showMessage(show)));
    FUZZ_CHECK(isJsonObject(modeMessage(bytes, protocol::Mode::Remote)));
    FUZZ_CHECK(isJsonObject(resultMessage("recall", false, bytes, {{bytes, false, bytes}})));
    return 0;
}
