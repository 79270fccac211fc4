/*
 * Accepts TCP connections on one listener, keeps each one as an HttpConnection within the
 * connection limits, and puts the head of every request through the checks before its body is
 * read: its Host, a change from another site, Transfer-Encoding, a JSON body, the change guard
 * and, when a token is needed, the token throttle. Only a head that passes is told to proceed, and
 * the whole request is then given to the first route, in the order they were added, whose path and
 * method both match; otherwise it gets a 405 or a 404. A WebSocket upgrade passes the Host check
 * and goes to the handover for its path, or else back to plain reading. Each refusal goes through
 * noteRefusal with a reason, a log line and a summary line.
 */
#include "http/httpserver.h"

#include "access/httplimits.h"
#include "http/httpconnection.h"
#include "http/siterule.h"
#include "room/servicecounters.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>

namespace {

QString peerText(const QHostAddress &address, quint16 port)
{
    return QStringLiteral("%1 port %2").arg(address.toString()).arg(port);
}

// A 401 whose WWW-Authenticate names the Bearer scheme, so the client knows a token is what is
// missing.
HttpResponse unauthorized()
{
    HttpResponse response
        = HttpResponse::error(401, QStringLiteral("this needs the operator token (Authorization: Bearer TOKEN)"));
    response.fields.append(std::pair<QByteArray, QByteArray>("WWW-Authenticate", "Bearer realm=\"klv640d\""));
    return response;
}

// What a connection's limit closing it is logged as, many at once.
QString summaryOf(const QString &reason)
{
    // A reason not named here gets the last text. The %1 in each text is left unfilled.
    if (reason == QStringLiteral("slow"))
        return QStringLiteral("HTTP: closed %1 slow connections");
    if (reason == QStringLiteral("too_large"))
        return QStringLiteral("HTTP: refused %1 requests over the size limits");
    if (reason == QStringLiteral("unread"))
        return QStringLiteral("HTTP: closed %1 connections that did not read their responses");
    if (reason == QStringLiteral("connections"))
        return QStringLiteral("HTTP: closed or refused %1 connections over the connection limits");
    return QStringLiteral("HTTP: refused %1 requests that were not HTTP");
}

} // namespace

HttpServer::HttpServer(const ChangeGuard &guard, ServiceCounters &counters, QObject *parent)
    : QObject(parent)
    , m_guard(guard)
    , m_counters(counters)
{
    connect(&m_guards, &PortGuards::logLine, this, &HttpServer::logLine);
    // Each refusal the port guards report is counted under its reason.
    connect(&m_guards, &PortGuards::refused, this, [this](const QString &reason) { m_counters.countHttpRefused(reason); });
}

HttpServer::~HttpServer()
{
    // The connections are children of this server and are deleted only after this body runs.
    // Disconnecting them first keeps the signals they send as they close, finished among them,
    // from reaching a server that is half destroyed.
    for (HttpConnection *connection : m_connections)
        connection->disconnect(this);
}

QString HttpServer::listen(const QHostAddress &address, quint16 port, const QStringList &names)
{
    // When listening fails, the listener is deleted and m_listener is left as it was.
    auto *listener = new QTcpServer(this);
    if (!listener->listen(address, port)) {
        const QString why = listener->errorString();
        delete listener;
        return QStringLiteral("cannot listen for HTTP on %1 port %2: %3").arg(address.toString()).arg(port).arg(why);
    }
    m_listener = listener;
    connect(listener, &QTcpServer::newConnection, this, &HttpServer::accept);
    // The port the listener got, not the one asked for: port 0 takes any free port, and that port
    // is what the names and the URL must hold.
    m_names = ServiceNames(address, listener->serverPort(), names);
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol ? u'[' + address.toString() + u']'
                                                                               : address.toString();
    m_url = QStringLiteral("http://%1:%2/").arg(host).arg(listener->serverPort());
    return {};
}

void HttpServer::route(const QByteArray &method, const QString &pattern, Handler handler)
{
    m_routes.push_back({method, pattern.split(u'/'), std::move(handler)});
}

void HttpServer::routeUpgrade(const QString &path, Handover handover) { m_upgrades.insert(path, std::move(handover)); }

void HttpServer::accept()
{
    // Every pending connection is taken here, since a single newConnection signal may stand for
    // several.
    while (m_listener->hasPendingConnections()) {
        QTcpSocket *socket = m_listener->nextPendingConnection();
        if (!makeRoom(socket->peerAddress())) {
            noteRefusal(QStringLiteral("connections"),
                        QStringLiteral("HTTP: refused a connection from %1: %2 connections are open, none of them idle")
                            .arg(peerText(socket->peerAddress(), socket->peerPort()))
                            .arg(m_connections.size()),
                        summaryOf(QStringLiteral("connections")));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // The connection is a child of this server. The lambdas hold a raw pointer to it, which
        // holds only because connectionEnded disconnects it before it is deleted.
        auto *connection = new HttpConnection(socket, this);
        m_connections.push_back(connection);
        connect(connection, &HttpConnection::headReceived, this,
                [this, connection](const HttpRequest &head) { this->head(*connection, head); });
        connect(connection, &HttpConnection::requestReceived, this,
                [this, connection](const HttpRequest &request) { this->request(*connection, request); });
        connect(connection, &HttpConnection::upgradeRequested, this,
                [this, connection](const HttpRequest &head) { upgrade(*connection, head); });
        connect(connection, &HttpConnection::limitReached, this,
                [this, connection](const QString &reason, const QString &why) { limitReached(*connection, reason, why); });
        connect(connection, &HttpConnection::finished, this, [this, connection] { connectionEnded(connection); });
    }
}

// Room for a new connection from the address within both limits: the connection waiting
// longest without completing a request (from that address, then of all) closed when needed.
bool HttpServer::makeRoom(const QHostAddress &peer)
{
    // Only a waiting connection can be closed, never one answering a whole request. Among waiting
    // ones, the strict < keeps the first found when two have waited equally long.
    const auto closeLongestWaiting = [this, &peer](bool samePeer) {
        HttpConnection *longest = nullptr;
        for (HttpConnection *each : m_connections) {
            if (each->isWaiting() && (!samePeer || each->peer() == peer)
                && (!longest || each->waitingSince() < longest->waitingSince()))
                longest = each;
        }
        if (!longest)
            return false;
        noteRefusal(QStringLiteral("connections"),
                    QStringLiteral("HTTP: closed the connection from %1 that waited longest, to make room for one from %2")
                        .arg(peerText(longest->peer(), longest->peerPort()), peer.toString()),
                    summaryOf(QStringLiteral("connections")));
        longest->abort();
        return true;
    };
    const auto fromPeer = std::count_if(m_connections.cbegin(), m_connections.cend(),
                                        [&peer](const HttpConnection *each) { return each->peer() == peer; });
    // The address's own limit comes first. If it is full and none of that address's connections is
    // waiting, the new connection is refused even when the total has room.
    if (fromPeer >= httplimits::ConnectionsPerAddress && !closeLongestWaiting(true))
        return false;
    // Then the total, where a waiting connection from any address may be closed.
    if (static_cast<int>(m_connections.size()) >= httplimits::Connections && !closeLongestWaiting(false))
        return false;
    return true;
}

void HttpServer::connectionEnded(HttpConnection *connection)
{
    // A connection that has already been removed is ignored, so a second finished does nothing.
    const auto found = std::find(m_connections.begin(), m_connections.end(), connection);
    if (found == m_connections.end())
        return;
    m_connections.erase(found);
    // Disconnected before deleteLater so that nothing it sends in between reaches the server.
    connection->disconnect(this);
    connection->deleteLater();
}

void HttpServer::limitReached(HttpConnection &connection, const QString &reason, const QString &why)
{
    // "slow" and "unread" close the connection; any other reason refuses a request.
    noteRefusal(reason, QStringLiteral("HTTP: %1 from %2: %3")
                            .arg(reason == QStringLiteral("slow") || reason == QStringLiteral("unread")
                                     ? QStringLiteral("closed a connection")
                                     : QStringLiteral("refused a request"),
                                 peerText(connection.peer(), connection.peerPort()), why),
                summaryOf(reason));
}

bool HttpServer::hostRefused(HttpConnection &connection, const HttpRequest &head)
{
    // Exactly one Host field is needed: none, or several, is refused with a 421, as is one the
    // service does not answer to on the local address the connection was made to.
    const qsizetype hosts = std::count_if(head.fields.cbegin(), head.fields.cend(), [](const auto &field) {
        return field.first.compare("Host", Qt::CaseInsensitive) == 0;
    });
    if (hosts == 1 && m_names.accepts(head.field("Host").trimmed(), connection.localAddress()))
        return false;
    noteRefusal(QStringLiteral("host"),
                QStringLiteral("HTTP %1 refused: Host \"%2\" is not a name of this service (--http-host adds one)")
                    .arg(head.describe(), QString::fromLatin1(head.field("Host")).left(100)),
                QStringLiteral("HTTP: refused %1 requests for a Host that is not a name of this service"));
    connection.refuse(HttpResponse::error(421, QStringLiteral("this service does not answer to that Host name")));
    return true;
}

void HttpServer::head(HttpConnection &connection, const HttpRequest &head)
{
    if (hostRefused(connection, head))
        return;
    // The checks run in this order, and the first refusal ends the head: the Host, a change from
    // another site, a body of no told length, a change whose body is not JSON, then the guard.
    const ChangeGuard::Method method = ChangeGuard::methodOf(head.method);
    const bool changes = ChangeGuard::changes(method);
    if (changes && siterule::fromAnotherSite(head)) {
        noteRefusal(QStringLiteral("cross_site"),
                    QStringLiteral("HTTP %1 refused: a change asked by a page of another site (Origin \"%2\", "
                                   "Sec-Fetch-Site \"%3\")")
                        .arg(head.describe(), QString::fromLatin1(head.field("Origin")).left(100),
                             QString::fromLatin1(head.field("Sec-Fetch-Site")).left(20)),
                    QStringLiteral("HTTP: refused %1 changes asked by pages of other sites"));
        connection.refuse(HttpResponse::error(403, QStringLiteral("a change is taken only from this service's own page")));
        return;
    }
    // Bodies of a length not told up front are not taken: the limit could not be held before.
    if (head.hasField("Transfer-Encoding")) {
        // Counted as too_large through limitReached and answered with a 411, whatever the method.
        limitReached(connection, QStringLiteral("too_large"), QStringLiteral("a body of no told length"));
        connection.refuse(HttpResponse::error(411, QStringLiteral("a body needs its Content-Length")));
        return;
    }
    // Only a method that changes something needs a JSON body.
    if (changes && !siterule::isJson(head)) {
        noteRefusal(QStringLiteral("content_type"),
                    QStringLiteral("HTTP %1 refused: the body is not application/json").arg(head.describe()),
                    QStringLiteral("HTTP: refused %1 changes whose body was not JSON"));
        connection.refuse(HttpResponse::error(415, QStringLiteral("a change's body is JSON (Content-Type: application/json)")));
        return;
    }
    // A Forbidden verdict is answered with a 403 whether or not a token came.
    const ChangeGuard::Verdict verdict = m_guard.verdict(method, head.field("Authorization"));
    if (verdict == ChangeGuard::Verdict::Forbidden) {
        noteRefusal(QStringLiteral("token"),
                    QStringLiteral("HTTP %1 refused: changes need --token-file beyond loopback").arg(head.describe()),
                    QStringLiteral("HTTP: refused %1 changes: changes need --token-file beyond loopback"));
        connection.refuse(HttpResponse::error(
            403, QStringLiteral("changes over the network need the operator token, and this service has none")));
        return;
    }
    // A method that changes nothing, or any request when the guard needs no token, goes on at once
    // without its Authorization being looked at again.
    if (!changes || !m_guard.needsToken()) {
        connection.proceed();
        return;
    }
    const QByteArray authorization = head.field("Authorization");
    // A change with no Authorization field is refused at once, without going to the throttle.
    if (authorization.isEmpty()) {
        noteRefusal(QStringLiteral("token"),
                    QStringLiteral("HTTP %1 refused: no valid operator token").arg(head.describe()),
                    QStringLiteral("HTTP: refused %1 changes without a valid operator token"));
        connection.refuse(unauthorized());
        return;
    }
    // A token given waits its turn; a wrong one is logged by the throttle.
    const QPointer<HttpConnection> waiting(&connection);
    // The check captures the method and a copy of the Authorization, not the head, so it can still
    // run later.
    m_guards.tokenThrottle().present(
        head.peer, QStringLiteral("HTTP"), &connection,
        [this, method, authorization] { return m_guard.verdict(method, authorization) == ChangeGuard::Verdict::Allowed; },
        [this, waiting](bool right) {
            if (!waiting)
                return;
            if (right) {
                waiting->proceed();
                return;
            }
            // The texts are empty because the throttle logs a wrong token itself.
            noteRefusal(QStringLiteral("token"), {}, {});
            waiting->refuse(unauthorized());
        });
}

void HttpServer::request(HttpConnection &connection, const HttpRequest &request)
{
    // "/api/units" splits into "", "api", "units", so it is compared only with routes of three
    // segments.
    const QStringList segments = request.path.split(u'/');
    // HEAD is matched as GET, so each GET route answers HEAD too.
    const QByteArray method = request.method == "HEAD" ? QByteArray("GET") : request.method;
    QByteArrayList allowed;
    for (const Route &route : m_routes) {
        if (route.segments.size() != segments.size())
            continue;
        QStringList arguments;
        bool matches = true;
        for (qsizetype index = 0; index < segments.size() && matches; ++index) {
            if (route.segments[index] == QStringLiteral("*"))
                arguments << segments[index];
            else
                matches = route.segments[index] == segments[index];
        }
        if (!matches)
            continue;
        // A path that matches under another method adds that method to Allow, with HEAD beside
        // GET. GET /api/units/Desk/level/1 matches only the POST route and gets a 405 with Allow:
        // POST.
        if (route.method != method) {
            allowed << route.method;
            if (route.method == "GET")
                allowed << "HEAD";
            continue;
        }
        const QPointer<HttpConnection> asking(&connection);
        // The handler may answer later. The QPointer drops the answer if the connection is gone by
        // then.
        route.handler(request, arguments, [asking](const HttpResponse &response) {
            if (asking)
                asking->respond(response);
        });
        return;
    }
    if (!allowed.isEmpty()) {
        // The method named in the text is the one sent, so HEAD is named as HEAD, not GET.
        HttpResponse response = HttpResponse::error(405, QStringLiteral("%1 is not taken here").arg(QString::fromLatin1(request.method)));
        response.fields.append(std::pair<QByteArray, QByteArray>("Allow", allowed.join(", ")));
        connection.respond(response);
        return;
    }
    // The path in the text is the percent-decoded one.
    connection.respond(HttpResponse::error(404, QStringLiteral("nothing at %1").arg(request.path)));
}

void HttpServer::upgrade(HttpConnection &connection, const HttpRequest &head)
{
    if (hostRefused(connection, head))
        return;
    // An upgrade path is looked up whole, with no stars.
    const auto handover = m_upgrades.constFind(head.path);
    if (handover == m_upgrades.cend()) {
        connection.readAsPlain();
        return;
    }
    // Once released, the socket is no longer this connection's; the handover takes it with the
    // request still unread.
    QTcpSocket *socket = connection.releaseSocket();
    (*handover)(socket);
}
