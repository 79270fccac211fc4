#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <utility>

using HttpFields = QList<std::pair<QByteArray, QByteArray>>;

// One request as the service takes it: its head (and, once read, its body).
struct HttpRequest
{
    QByteArray method; // as sent: "GET"
    QByteArray target; // as sent: "/api/units?x=1"
    QString path;      // the target's path, percent-decoded
    HttpFields fields;
    QByteArray body;
    QHostAddress peer;
    quint16 peerPort = 0;

    // The first field of that name (any case); empty when there is none.
    QByteArray field(const char *name) const;
    bool hasField(const char *name) const;
    // "POST /api/units/Desk/level/1 from 127.0.0.1", for the log.
    QString describe() const;
};

struct HttpResponse
{
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    HttpFields fields; // beyond Content-Type, Content-Length and Connection

    // A JSON document as the body (application/json).
    static HttpResponse json(const QJsonValue &value, int status = 200);
    // {"error": TEXT}, as every refusal is answered.
    static HttpResponse error(int status, const QString &text);

    // The response as it goes on the wire: without the body for HEAD (its length stays), and
    // saying it closes the connection when it does.
    QByteArray serialized(bool head, bool close) const;
};
