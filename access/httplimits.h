#pragma once

#include <QtGlobal>

#include <chrono>

// What klv640d's HTTP port (the page, /metrics, /api and the web remote's socket) takes from
// a client, in size, time and count. Whatever goes beyond is refused or closed, counted in
// klv640_http_refused_total and logged at most once per LogWindow for each kind.
namespace httplimits {

using namespace std::chrono_literals;

// A request's line and header fields together.
inline constexpr quint32 HeaderBytes = 8 * 1024;
// A request's body: {"position": P} is 20 bytes.
inline constexpr quint64 BodyBytes = 4 * 1024;
// What Qt buffers of a connection that has not been parsed yet: a head and a body, no more.
inline constexpr qint64 ReadBufferBytes = HeaderBytes + BodyBytes + 4 * 1024;

// From a request's first byte until its last.
inline constexpr std::chrono::milliseconds RequestTime = 5s;
// A new connection that sends nothing in this time is closed.
inline constexpr std::chrono::milliseconds FirstByteTime = 5s;
// A kept-alive connection idle this long after its last response is closed.
inline constexpr std::chrono::milliseconds IdleTime = 10s;
// After a refusal whose body was not read: what the client still sends is read and dropped
// this long, so that the refusal reaches it before the connection closes.
inline constexpr std::chrono::milliseconds LingerTime = 2s;
// Responses the client has not read beyond this close its connection.
inline constexpr qint64 UnreadResponseBytes = 1024 * 1024;

// Connections at once (WebSockets apart), and from one address. A new one beyond either takes
// the place of the connection that has waited longest without completing a request.
inline constexpr int Connections = 256;
inline constexpr int ConnectionsPerAddress = 64;
// Web remote clients at once; and how long one may take over its WebSocket handshake.
inline constexpr int WebSocketClients = 256;
inline constexpr std::chrono::milliseconds HandshakeTime = 5s;

// Wrong operator tokens from one address: each answered after a delay that doubles from the
// first to the last; a right one waits only for the delay running. Forgotten after QuietTime
// without one. A web remote socket is closed after WrongTokensPerSocket.
inline constexpr std::chrono::milliseconds FirstTokenDelay = 100ms;
inline constexpr std::chrono::milliseconds LastTokenDelay = 5s;
inline constexpr std::chrono::milliseconds TokenQuietTime = 60s;
inline constexpr int TokenAddressesKept = 4096;
inline constexpr int WrongTokensPerSocket = 10;

// Refusals and closes of one kind are logged once in this time, with how many there were.
inline constexpr std::chrono::milliseconds LogWindow = 5s;

} // namespace httplimits
