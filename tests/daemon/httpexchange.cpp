/*
 * Sends one HTTP request with any method to url, without a proxy, and blocks until the reply
 * finishes or 15 s pass. The returned HttpExchange holds status, content type and body, or stays
 * default-constructed when the wait ran out.
 */
#include "tests/daemon/httpexchange.h"

#include <QBuffer>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSignalSpy>

#include <memory>

HttpExchange httpRequest(const QByteArray &method, const QUrl &url, const QByteArray &body, const HttpHeaders &headers)
{
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(url);
    request.setTransferTimeout(10000);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    // What changes something is sent as JSON, as the service takes it.
    if (!body.isEmpty() || (method != "GET" && method != "HEAD"))
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    // Declared before reply, so it outlives the reply that reads the body from it.
    QBuffer sent;
    sent.setData(body);
    sent.open(QIODevice::ReadOnly);
    std::unique_ptr<QNetworkReply> reply(manager.sendCustomRequest(request, method, &sent));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    HttpExchange exchange;
    // finished may already have fired before the spy existed, hence the isFinished check first.
    if (!reply->isFinished() && !finished.wait(15000))
        return exchange;
    exchange.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    exchange.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    exchange.body = reply->readAll();
    return exchange;
}
