/*
 * Serves the web remote's WebSocket. Sockets the HTTP server hands over pass the handshake in
 * m_handshakes, then accept checks path, origin, host and client count before keeping a Client in
 * m_clients and sending it the whole state. Each text message is parsed and dispatched by request:
 * token presentations go through the port's throttle, while operator changes go to a unit's link
 * or, for scenes and cues, to the room, whose outcome is broadcast. Unit signals, show-file
 * changes and a half-second ping are broadcast to every client. A closed socket's Client is
 * removed later, through a queued call to drop, so that a Client reference stays good while the
 * clients are being gone through.
 */
#include "web/webremote.h"

#include "access/httplimits.h"
#include "web/unitview.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QUrl>
#include <QWebSocket>

#include <variant>

namespace {

// Larger messages end the connection unread; up to it they are answered (see the client
// message's own limit).
constexpr qint64 LargestMessageTaken = 1024 * 1024;
// A client this far behind in reading is closed: its page reconnects and takes the whole state,
// rather than the service holding ever more for it.
constexpr qint64 LargestBacklog = 4 * 1024 * 1024;

QString peerOf(const QWebSocket &socket)
{
    return QStringLiteral("%1 port %2").arg(socket.peerAddress().toString()).arg(socket.peerPort());
}

// A browser names the page that opened the socket; a page of another site must not reach the
// room through a browser on this machine. Clients that are not browsers send no origin.
bool sameOrigin(const QWebSocket &socket)
{
    const QString origin = socket.origin();
    if (origin.isEmpty())
        return true;
    const QByteArray host = socket.request().rawHeader("Host");
    return !host.isEmpty() && origin.compare(QStringLiteral("http://") + QString::fromLatin1(host), Qt::CaseInsensitive) == 0;
}

// Whether the Host the client asked for names this machine by loopback ("127.0.0.1:8640",
// "[::1]:8640", "localhost:8640"). A page of another site that has its own name resolve to
// 127.0.0.1 asks for its own name, and its origin then agrees with it.
bool hostIsLoopback(const QWebSocket &socket)
{
    // QUrl splits off the port and the IPv6 brackets, so "[::1]:8640" gives the host "::1". A
    // missing Host header gives an empty host, which QHostAddress reads as null, so the result is
    // false.
    const QUrl asked(QStringLiteral("http://") + QString::fromLatin1(socket.request().rawHeader("Host")));
    const QString host = asked.host();
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Converts the UTF-8 text that webmsg uses into a QString.
QString text(const std::string &utf8) { return QString::fromStdString(utf8); }

} // namespace

// One connected page. The Client lives behind a unique_ptr, so its address stays fixed when
// m_clients grows, and the lambdas in accept keep a reference to it.
struct WebRemote::Client
{
    std::unique_ptr<QWebSocket> socket;
    QString peer; // kept: the socket forgets it once closed
    bool tokenAccepted = false;
    bool tokenWaiting = false; // a token presented, its answer not yet given
    int wrongTokens = 0;
};

WebRemote::WebRemote(Room &room, const ChangeGuard &guard, PortGuards &guards, const QString &showPath,
                     QObject *parent)
    : QObject(parent)
    , m_room(room)
    , m_guard(guard)
    , m_guards(guards)
    , m_handshakes(QStringLiteral("klv640d"), QWebSocketServer::NonSecureMode)
    , m_show(showPath)
{
    // A socket that does not finish its handshake within the HTTP port's time is dropped by the
    // server.
    m_handshakes.setHandshakeTimeout(httplimits::HandshakeTime);
    connect(&m_handshakes, &QWebSocketServer::newConnection, this, [this] {
        // Several handshakes may complete before this slot runs, so every pending socket is taken,
        // not just one.
        while (m_handshakes.hasPendingConnections())
            accept(std::unique_ptr<QWebSocket>(m_handshakes.nextPendingConnection()));
    });
    for (const auto &link : m_room.links())
        bindUnit(*link);
    // ShowWatch emits changed only when the serialized show differs from the last one, so this
    // sends nothing for a rewrite that leaves the view the same.
    connect(&m_show, &ShowWatch::changed, this, [this] { broadcast(webmsg::showMessage(m_show.view())); });
    // A ping goes out even when nothing changes, so a silent page can tell that its link is still
    // alive.
    m_ping.setInterval(500);
    connect(&m_ping, &QTimer::timeout, this, [this] { broadcast(webmsg::pingMessage()); });
    m_ping.start();
}

WebRemote::~WebRemote()
{
    // The sockets are destroyed with m_clients after this body; cutting their connections first
    // keeps a disconnected signal from reaching a lambda of this half-destroyed object.
    for (auto &client : m_clients)
        client->socket->disconnect(this);
}

void WebRemote::takeUpgrade(QTcpSocket *socket)
{
    m_handshakes.handleConnection(socket);
    // The request bytes are already in the socket's buffer, so no new readyRead would come on its
    // own; emitting one makes the handshake read them now.
    emit socket->readyRead();
}

void WebRemote::accept(std::unique_ptr<QWebSocket> socket)
{
    // Closes the refused socket and hands it to deleteLater, so the unique_ptr does not delete it
    // in the middle of its close.
    const auto closeRefused = [&socket](QWebSocketProtocol::CloseCode code, const QString &reason) {
        socket->close(code, reason);
        socket.release()->deleteLater();
    };
    // Checks run in this order: path, origin, loopback host, then the count of clients. Each
    // refusal except a wrong path is recorded in the port's guards.
    if (socket->requestUrl().path() != QStringLiteral("/ws")) {
        closeRefused(QWebSocketProtocol::CloseCodeBadOperation, QStringLiteral("the web remote's socket is /ws"));
        return;
    }
    if (!sameOrigin(*socket)) {
        m_guards.noteRefusal(QStringLiteral("cross_site"),
                             QStringLiteral("web: refused a socket from %1 opened by a page of %2")
                                 .arg(peerOf(*socket), socket->origin().left(100)),
                             QStringLiteral("web: refused %1 sockets opened by pages of other sites"));
        closeRefused(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("a page of another site"));
        return;
    }
    // Without a token whoever reaches the socket operates: only through this machine's own
    // loopback names.
    if (!m_guard.needsToken() && !m_guard.refusesChanges() && !hostIsLoopback(*socket)) {
        m_guards.noteRefusal(QStringLiteral("host"),
                             QStringLiteral("web: refused a socket from %1 asking for host %2: without --token-file "
                                            "only loopback names reach the web remote")
                                 .arg(peerOf(*socket), QString::fromLatin1(socket->request().rawHeader("Host")).left(100)),
                             QStringLiteral("web: refused %1 sockets asking for a name other than loopback"));
        closeRefused(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("not a loopback name"));
        return;
    }
    if (static_cast<int>(m_clients.size()) >= httplimits::WebSocketClients) {
        m_guards.noteRefusal(QStringLiteral("websocket_clients"),
                             QStringLiteral("web: refused a socket from %1: %2 clients are connected")
                                 .arg(peerOf(*socket))
                                 .arg(m_clients.size()),
                             QStringLiteral("web: refused %1 sockets over the limit of clients"));
        closeRefused(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("too many clients"));
        return;
    }
    // Frames and messages over the limit are not read, so a client cannot make the service buffer
    // more than LargestMessageTaken.
    socket->setMaxAllowedIncomingFrameSize(LargestMessageTaken);
    socket->setMaxAllowedIncomingMessageSize(LargestMessageTaken);
    auto client = std::make_unique<Client>();
    client->socket = std::move(socket);
    client->peer = peerOf(*client->socket);
    Client &added = *client;
    QWebSocket *raw = added.socket.get();
    // The reference to added stays good until drop erases the Client, and drop cuts these
    // connections before it does.
    connect(raw, &QWebSocket::textMessageReceived, this,
            [this, &added](const QString &message) { received(added, message.toUtf8()); });
    connect(raw, &QWebSocket::binaryMessageReceived, this,
            [this, &added](const QByteArray &) {
                refuse(added, webmsg::ErrorCode::BadMessage, QStringLiteral("messages are JSON text"));
            });
    // Later, not at once: a socket may end inside a send, while the clients are gone through.
    connect(raw, &QWebSocket::disconnected, this, [this, raw] { drop(raw); }, Qt::QueuedConnection);
    // The Client is logged and sent the state only after it is in m_clients, so broadcasts made
    // from now on reach it as well.
    m_clients.push_back(std::move(client));
    emit logLine(QStringLiteral("web: %1 connected").arg(added.peer));
    sendState(added);
}

void WebRemote::drop(QWebSocket *socket)
{
    for (auto each = m_clients.begin(); each != m_clients.end(); ++each) {
        if ((*each)->socket.get() != socket)
            continue;
        emit logLine(QStringLiteral("web: %1 left").arg((*each)->peer));
        // Cutting the connections first keeps a signal still waiting for this socket from calling
        // into the erased Client; deleteLater frees the socket once the event loop is back.
        socket->disconnect(this);
        (*each)->socket.release()->deleteLater();
        m_clients.erase(each);
        return;
    }
}

// refusesChanges is checked first, so on such a service no token can make a client an operator,
// and tokenNeeded stays false because presenting one would not help.
webmsg::Access WebRemote::accessOf(const Client &client) const
{
    if (m_guard.refusesChanges())
        return {webmsg::Role::Viewer,
                "changes over the network need the operator token, and this service has none", false};
    if (m_guard.needsToken() && !client.tokenAccepted)
        return {webmsg::Role::Viewer, "the operator token is needed to make changes", true};
    return {webmsg::Role::Operator, {}, false};
}

void WebRemote::sendState(Client &client)
{
    std::vector<webmsg::UnitView> units;
    units.reserve(m_room.links().size());
    for (const auto &link : m_room.links())
        units.push_back(unitView(*link));
    send(client, webmsg::stateMessage(accessOf(client), units, m_show.view()));
}

void WebRemote::received(Client &client, const QByteArray &text)
{
    // The raw UTF-8 bytes are passed as a string_view; parseClientMessage decides whether they
    // form a valid message.
    request(client, webmsg::parseClientMessage(std::string_view(text.constData(), static_cast<std::size_t>(text.size()))));
}

void WebRemote::request(Client &client, const webmsg::ClientRequest &request)
{
    // Bad messages and token presentations are answered before the role check, so a viewer can
    // still present a token to become an operator.
    if (const auto *refused = std::get_if<webmsg::Refused>(&request)) {
        refuse(client, webmsg::ErrorCode::BadMessage, text(refused->message));
        return;
    }
    if (const auto *token = std::get_if<webmsg::PresentToken>(&request)) {
        presentToken(client, QByteArray::fromStdString(token->token));
        return;
    }
    if (const webmsg::Access access = accessOf(client); access.role != webmsg::Role::Operator) {
        refuse(client, webmsg::ErrorCode::Viewer, text(access.reason));
        return;
    }
    if (const auto *level = std::get_if<webmsg::SetLevel>(&request)) {
        if (UnitLink *link = unitNamed(client, level->unit)) {
            // Clients number channels from 1 and links from 0: channel 1 is index 0. levelChanged
            // adds the 1 back when it broadcasts.
            if (const QString refused = link->setLevel(level->channel - 1, level->position); !refused.isEmpty())
                refuse(client, webmsg::ErrorCode::Refused, refused);
        }
    } else if (const auto *mode = std::get_if<webmsg::SetMode>(&request)) {
        if (UnitLink *link = unitNamed(client, mode->unit)) {
            if (const QString refused = link->setMode(mode->mode); !refused.isEmpty())
                refuse(client, webmsg::ErrorCode::Refused, refused);
        }
    } else if (std::holds_alternative<webmsg::RecallScene>(request)) {
        sceneAction(QStringLiteral("recall"), client, request);
    } else if (std::holds_alternative<webmsg::Undo>(request)) {
        sceneAction(QStringLiteral("undo"), client, request);
    } else if (std::holds_alternative<webmsg::CueGo>(request)) {
        sceneAction(QStringLiteral("go"), client, request);
    } else if (std::holds_alternative<webmsg::CueBack>(request)) {
        sceneAction(QStringLiteral("back"), client, request);
    }
}

// Tokens wait their turn (the HTTP server's throttle slows down whoever guesses, wherever from);
// one at a time on a connection, and a connection that keeps guessing is closed.
void WebRemote::presentToken(Client &client, const QByteArray &token)
{
    // A second token sent before the first is answered is refused and counted as a wrong token, so
    // it cannot be used to guess faster than the throttle allows.
    if (client.tokenWaiting) {
        refuse(client, webmsg::ErrorCode::TokenPending,
               QStringLiteral("one token at a time: wait for the answer to the last one"));
        wrongToken(client);
        return;
    }
    client.tokenWaiting = true;
    QWebSocket *socket = client.socket.get();
    // The callback keeps only the socket pointer, and only to compare it: the client may have left
    // before the throttle answers, and then clientOf finds nothing and the answer is dropped.
    m_guards.tokenThrottle().present(
        socket->peerAddress(), QStringLiteral("web"), socket, [this, token] { return m_guard.acceptsToken(token); },
        [this, socket](bool right) {
            Client *asking = clientOf(socket);
            if (!asking)
                return;
            asking->tokenWaiting = false;
            if (right) {
                asking->tokenAccepted = true;
                // An accepted token changes the role, so the client gets the whole state again
                // with its new access.
                sendState(*asking);
                return;
            }
            refuse(*asking, webmsg::ErrorCode::WrongToken, QStringLiteral("wrong operator token"));
            wrongToken(*asking);
        });
}

void WebRemote::wrongToken(Client &client)
{
    m_guards.noteRefusal(QStringLiteral("token"), {}, {});
    // Every wrong token is recorded on the port. The socket is closed when this connection's count
    // reaches WrongTokensPerSocket: with a limit of 3, the third wrong token closes it. A socket
    // that is already closing is left alone.
    if (++client.wrongTokens < httplimits::WrongTokensPerSocket || client.socket->state() != QAbstractSocket::ConnectedState)
        return;
    m_guards.note(QStringLiteral("web token close"),
                  QStringLiteral("web: closed the socket of %1 after %2 wrong operator tokens")
                      .arg(client.peer)
                      .arg(httplimits::WrongTokensPerSocket),
                  QStringLiteral("web: closed %1 sockets after %2 wrong operator tokens each")
                      .arg(QStringLiteral("%1"))
                      .arg(httplimits::WrongTokensPerSocket));
    // Closing only starts the close; the queued disconnected signal later removes the Client
    // through drop.
    client.socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("too many wrong tokens"));
}

// Finds the Client that owns a socket by a linear search, and returns null once drop has removed
// it.
WebRemote::Client *WebRemote::clientOf(const QWebSocket *socket)
{
    for (auto &client : m_clients) {
        if (client->socket.get() == socket)
            return client.get();
    }
    return nullptr;
}

void WebRemote::sceneAction(const QString &action, Client &client, const webmsg::ClientRequest &request)
{
    emit logLine(QStringLiteral("web: %1 asked for %2").arg(client.peer, action));
    // Every client sees how it ended, the one that asked among them.
    auto done = [this, guard = QPointer<WebRemote>(this), action](const Room::Outcome &outcome) {
        if (!guard)
            return;
        std::vector<webmsg::UnitResult> units;
        for (const Room::UnitOutcome &unit : outcome.units)
            units.push_back({unit.name.toStdString(), unit.ok, unit.text.toStdString()});
        broadcast(webmsg::resultMessage(action.toStdString(), outcome.ok, outcome.text.toStdString(), units));
        // A recall, go or back may have moved the cue in the show file, so the file is read again
        // now rather than when the watcher's settle timer fires.
        m_show.refresh();
    };
    if (const auto *recall = std::get_if<webmsg::RecallScene>(&request))
        m_room.recallScene(text(recall->scene), std::nullopt, std::move(done));
    else if (std::holds_alternative<webmsg::Undo>(request))
        m_room.undo(std::move(done));
    else
        m_room.cue(std::holds_alternative<webmsg::CueGo>(request) ? CueMove::Go : CueMove::Back, std::move(done));
}

UnitLink *WebRemote::unitNamed(Client &client, const std::string &name)
{
    // An unknown name is answered here with UnknownUnit, so callers only act on a non-null link
    // and say nothing more.
    UnitLink *link = m_room.linkNamed(text(name));
    if (!link)
        refuse(client, webmsg::ErrorCode::UnknownUnit, QStringLiteral("no unit named \"%1\"").arg(text(name)));
    return link;
}

void WebRemote::refuse(Client &client, webmsg::ErrorCode code, const QString &message)
{
    send(client, webmsg::errorMessage(code, message.toStdString()));
}

void WebRemote::bindUnit(UnitLink &link)
{
    // The name is copied once, when the unit is bound, and the lambdas below send it with each
    // change.
    const std::string name = link.unit().name.toStdString();
    connect(&link, &UnitLink::stateKnown, this, [this, &link] { broadcast(webmsg::unitMessage(unitView(link))); });
    connect(&link, &UnitLink::linkChanged, this, [this, &link](bool up) {
        // Coming up is told with the whole state, once it is known.
        if (!up)
            broadcast(webmsg::unitMessage(unitView(link)));
    });
    // Level and mode changes are sent only while the link is up; a unit that is down shows no
    // levels, and stateKnown tells the whole unit once it is back.
    connect(&link, &UnitLink::levelChanged, this, [this, name, &link](int index, int position) {
        if (link.isUp())
            broadcast(webmsg::levelMessage(name, index + 1, position));
    });
    connect(&link, &UnitLink::modeChanged, this, [this, name, &link](protocol::Mode mode) {
        if (link.isUp())
            broadcast(webmsg::modeMessage(name, mode));
    });
}

void WebRemote::broadcast(const std::string &message)
{
    if (m_clients.empty())
        return;
    // The message is converted to a QString once and sent to each client from that one copy.
    const QString encoded = text(message);
    for (auto &client : m_clients)
        sendText(*client, encoded);
}

void WebRemote::send(Client &client, const std::string &message) { sendText(client, text(message)); }

void WebRemote::sendText(Client &client, const QString &message)
{
    QWebSocket &socket = *client.socket;
    if (socket.state() != QAbstractSocket::ConnectedState)
        return;
    // A client whose unsent data passes LargestBacklog is closed, not sent more; this and any
    // later messages are dropped until drop removes it.
    if (socket.bytesToWrite() > LargestBacklog) {
        emit logLine(QStringLiteral("web: %1 reads too slowly: closed").arg(client.peer));
        socket.close(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("too far behind"));
        return;
    }
    socket.sendTextMessage(message);
}
