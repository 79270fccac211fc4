/*
 * Serves the page's three files from the resources under :/web/. Each has a GET route, its own
 * content type and the same protective headers. A resource that cannot be opened answers 500.
 */
#include "web/pagefiles.h"

#include <QFile>
#include <QHttpServer>

namespace {

QHttpServerResponse pageFile(const QString &name, const QByteArray &mimeType)
{
    QFile file(QStringLiteral(":/web/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return QHttpServerResponse(QHttpServerResponse::StatusCode::InternalServerError);
    QHttpServerResponse response(mimeType, file.readAll());
    // Scripts, styles and fetches come only from this origin, images may also be data URLs, and no
    // other page may frame this one.
    response.setHeader("Content-Security-Policy",
                       "default-src 'self'; connect-src 'self'; img-src 'self' data:; frame-ancestors 'none'");
    // Browsers must keep the declared type and not guess one from the bytes.
    response.setHeader("X-Content-Type-Options", "nosniff");
    // Requests from the page send no referrer.
    response.setHeader("Referrer-Policy", "no-referrer");
    // A page of a newer service must not be taken from the browser's cache.
    response.setHeader("Cache-Control", "no-cache");
    return response;
}

} // namespace

void servePage(QHttpServer &server)
{
    // Each route names its file, so no request path is mapped onto the resource folder.
    server.route(QStringLiteral("/"), QHttpServerRequest::Method::Get,
                 [] { return pageFile(QStringLiteral("index.html"), "text/html; charset=utf-8"); });
    server.route(QStringLiteral("/remote.css"), QHttpServerRequest::Method::Get,
                 [] { return pageFile(QStringLiteral("remote.css"), "text/css; charset=utf-8"); });
    server.route(QStringLiteral("/remote.js"), QHttpServerRequest::Method::Get,
                 [] { return pageFile(QStringLiteral("remote.js"), "text/javascript; charset=utf-8"); });
}
