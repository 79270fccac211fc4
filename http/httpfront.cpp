/*
 * Binds the room to the HTTP server through three routes: the metrics text, the units as JSON with
 * the ports given by setUnitPorts, and a level change for one channel of one unit. Each handler
 * answers at once through the respond callback the server hands it, after the server's own checks
 * have passed. Only the level change can be refused, by a 404, 400 or 409 error, and only a change
 * that was taken is logged through logLine, which also carries the server's own lines.
 */
#include "http/httpfront.h"

#include "http/metricstext.h"
#include "http/unitsjson.h"
#include "link/protocol/addressname.h"
#include "link/protocol/levelscale.h"
#include "link/protocol/texts.h"
#include "room/room.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

HttpFront::HttpFront(Room &room, ServiceCounters &counters, ChangeGuard guard, QObject *parent)
    : QObject(parent)
    , m_room(room)
    , m_counters(counters)
    , m_guard(std::move(guard))
    , m_server(m_guard, counters)
{
    connect(&m_server, &HttpServer::logLine, this, &HttpFront::logLine);
    m_server.route("GET", QStringLiteral("/metrics"), [this](const HttpRequest &, const QStringList &, const HttpServer::Respond &respond) {
        HttpResponse response;
        response.contentType = MetricsContentType;
        response.body = metricsText(m_room, m_counters);
        respond(response);
    });
    m_server.route("GET", QStringLiteral("/api/units"),
                   [this](const HttpRequest &, const QStringList &, const HttpServer::Respond &respond) {
                       respond(HttpResponse::json(unitsJson(m_room, m_unitPorts)));
                   });
    // The two stars become arguments[0] and arguments[1], in order: /api/units/Desk/level/3 gives
    // "Desk" and "3".
    m_server.route("POST", QStringLiteral("/api/units/*/level/*"),
                   [this](const HttpRequest &request, const QStringList &arguments, const HttpServer::Respond &respond) {
                       respond(setLevel(arguments[0], arguments[1], request));
                   });
}

HttpFront::~HttpFront() = default;

QString HttpFront::listen(const QHostAddress &address, quint16 port, const QStringList &hostNames)
{
    return m_server.listen(address, port, hostNames);
}

// The body is {"position": P}, P the fader position 0 (+12 dB) to Off; the unit is named by
// its address name, the channel 1 to 6.
HttpResponse HttpFront::setLevel(const QString &unit, const QString &channel, const HttpRequest &request)
{
    UnitLink *link = nullptr;
    // There is no break, so if two units share an address name, the last of them in the list is
    // the one set.
    for (const auto &each : m_room.links()) {
        if (QString::fromStdString(protocol::addressName(each->unit().name.toStdString())) == unit)
            link = each.get();
    }
    if (!link)
        return HttpResponse::error(404, QStringLiteral("no unit named %1").arg(unit));
    bool isNumber = false;
    const int channelNumber = channel.toInt(&isNumber);
    // A text that is not a whole number, or is out of range, is answered like an unknown unit,
    // with a 404.
    if (!isNumber || channelNumber < 1 || channelNumber > protocol::Channels)
        return HttpResponse::error(404, QStringLiteral("the channel is 1 to %1").arg(protocol::Channels));
    const QJsonValue position = QJsonDocument::fromJson(request.body).object().value(QStringLiteral("position"));
    const double wanted = position.toDouble(-1);
    // In range first: only then is the number an int.
    if (!position.isDouble() || !(wanted >= protocol::TopPosition && wanted <= protocol::OffPosition)
        || wanted != std::floor(wanted))
        return HttpResponse::error(400, QStringLiteral("the body is {\"position\": P}, P a fader position from %1 to %2")
                                            .arg(protocol::TopPosition)
                                            .arg(protocol::OffPosition));
    // Channels are numbered from 1 here and from 0 by the link, so channel 1 is index 0. A
    // non-empty text is the link's reason for refusing, answered as 409.
    const QString refused = link->setLevel(channelNumber - 1, static_cast<int>(wanted));
    if (!refused.isEmpty())
        return HttpResponse::error(409, refused);
    emit logLine(QStringLiteral("HTTP %1: %2 channel %3 to %4")
                     .arg(request.describe(), link->unit().name)
                     .arg(channelNumber)
                     .arg(static_cast<int>(wanted)));
    // The answer repeats what was taken, for example {"unit":"Desk","channel":1,"position":20}.
    return HttpResponse::json(QJsonObject{{QStringLiteral("unit"), unit},
                                          {QStringLiteral("channel"), channelNumber},
                                          {QStringLiteral("position"), static_cast<int>(wanted)}});
}
