/*
 * Registers the web remote's routes on the HTTP server: three page files from the program's
 * resources, and /ws. Each page is read once, when its route is registered. The response is copied
 * into the handler, so every request gets the same bytes. On /ws, upgrades go to the WebSocket
 * side and plain GETs get a 426.
 */
#include "daemon/webroutes.h"

#include "http/httpserver.h"
#include "web/webremote.h"

#include <QFile>

namespace {

HttpResponse pageFile(const QString &name, const QByteArray &mimeType)
{
    QFile file(QStringLiteral(":/web/") + name);
    // A resource that fails to open gives a 500 response, and that response is then served on
    // every request to that route.
    if (!file.open(QIODevice::ReadOnly))
        return HttpResponse::error(500, QStringLiteral("the page's file %1 is missing").arg(name));
    HttpResponse response;
    response.contentType = mimeType;
    response.body = file.readAll();
    response.fields = {
        {"Content-Security-Policy", "default-src 'self'; connect-src 'self'; img-src 'self' data:; frame-ancestors 'none'"},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
        // A page of a newer service must not be taken from the browser's cache.
        {"Cache-Control", "no-cache"},
    };
    return response;
}

void servePage(HttpServer &server)
{
    for (const auto &[path, file, mimeType] : {
             std::tuple{"/", "index.html", "text/html; charset=utf-8"},
             std::tuple{"/remote.css", "remote.css", "text/css; charset=utf-8"},
             std::tuple{"/remote.js", "remote.js", "text/javascript; charset=utf-8"},
         }) {
        // The file is read here, outside the handler, so it is opened once at registration and not
        // on each request.
        const HttpResponse response = pageFile(QString::fromLatin1(file), mimeType);
        server.route("GET", QString::fromLatin1(path),
                     [response](const HttpRequest &, const QStringList &, const HttpServer::Respond &respond) {
                         respond(response);
                     });
    }
}

} // namespace

void serveWebRemote(HttpServer &server, WebRemote &web)
{
    servePage(server);
    // An upgrade's socket comes with its request unread, for the handshake to read; a plain
    // request is told.
    server.routeUpgrade(QStringLiteral("/ws"), [&web](QTcpSocket *socket) { web.takeUpgrade(socket); });
    server.route("GET", QStringLiteral("/ws"), [](const HttpRequest &, const QStringList &, const HttpServer::Respond &respond) {
        HttpResponse response;
        // A 426 with an Upgrade field tells a plain HTTP client that this path only takes a
        // WebSocket.
        response.status = 426;
        response.contentType = "text/plain";
        response.body = "the web remote's socket: open it as a WebSocket\n";
        response.fields.append(std::pair<QByteArray, QByteArray>("Upgrade", "websocket"));
        respond(response);
    });
}
