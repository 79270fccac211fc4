#pragma once

#include "link/protocol/mode.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

// What a web remote client may ask for, read from one WebSocket text message (a JSON object
// with a "type"). Anything that is not one of these, whole and in range, is refused with a
// text for the client; nothing of a refused message is acted on.
namespace webmsg {

// Larger messages are refused unread: no request of this protocol comes near it.
inline constexpr std::size_t MaxClientMessageBytes = 64 * 1024;

struct PresentToken
{
    std::string token;
};

struct SetLevel
{
    std::string unit;
    int channel = 1; // 1 to protocol::Channels
    int position = 0; // protocol::TopPosition (+12 dB) to protocol::OffPosition
};

struct SetMode
{
    std::string unit;
    protocol::Mode mode = protocol::Mode::Remote;
};

struct RecallScene
{
    std::string scene;
};

struct Undo
{
};

struct CueGo
{
};

struct CueBack
{
};

struct Refused
{
    std::string message;
};

using ClientRequest = std::variant<Refused, PresentToken, SetLevel, SetMode, RecallScene, Undo, CueGo, CueBack>;

ClientRequest parseClientMessage(std::string_view text);

// Whether the request would change something (and so needs an operator).
bool changes(const ClientRequest &request);

} // namespace webmsg
