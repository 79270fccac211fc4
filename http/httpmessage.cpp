/*
 * Reads fields of a request by name in any case, and builds responses: a JSON body, an {"error":
 * TEXT} body, and the bytes a response goes out as, with its status line and headers.
 */
#include "http/httpmessage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <boost/beast/http/status.hpp>

QByteArray HttpRequest::field(const char *name) const
{
    // The first match wins. An absent field and an empty one both give an empty array, and
    // hasField tells them apart.
    for (const auto &[fieldName, value] : fields) {
        if (fieldName.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool HttpRequest::hasField(const char *name) const
{
    return std::any_of(fields.cbegin(), fields.cend(),
                       [name](const auto &each) { return each.first.compare(name, Qt::CaseInsensitive) == 0; });
}

QString HttpRequest::describe() const
{
    return QStringLiteral("%1 %2 from %3").arg(QString::fromLatin1(method), path, peer.toString());
}

HttpResponse HttpResponse::json(const QJsonValue &value, int status)
{
    HttpResponse response;
    response.status = status;
    response.contentType = "application/json";
    // A value that is neither an array nor an object, such as a string, gives an empty object,
    // because toObject returns one.
    const QJsonDocument document = value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    response.body = document.toJson(QJsonDocument::Compact);
    return response;
}

HttpResponse HttpResponse::error(int status, const QString &text)
{
    return json(QJsonObject{{QStringLiteral("error"), text}}, status);
}

QByteArray HttpResponse::serialized(bool head, bool close) const
{
    namespace http = boost::beast::http;
    // The reason phrase comes from Beast's table for the status, so 421 goes out as "HTTP/1.1 421"
    // followed by that table's text.
    const auto reason = http::obsolete_reason(http::int_to_status(static_cast<unsigned>(status)));
    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(status) + ' ' + QByteArray(reason.data(), qsizetype(reason.size()))
                       + "\r\n";
    if (!contentType.isEmpty())
        bytes += "Content-Type: " + contentType + "\r\n";
    // The length is the body's even for HEAD, whose body is then left out below.
    bytes += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    for (const auto &[name, value] : fields)
        bytes += name + ": " + value + "\r\n";
    if (close)
        bytes += "Connection: close\r\n";
    bytes += "\r\n";
    if (!head)
        bytes += body;
    return bytes;
}
