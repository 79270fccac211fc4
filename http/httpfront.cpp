#include "http/httpfront.h"

#include "http/addressname.h"
#include "http/metricstext.h"
#include "http/unitsjson.h"
#include "link/protocol/levelscale.h"
#include "link/protocol/texts.h"
#include "room/room.h"

#include <QHttpServerRouterRule>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QTcpServer>

#include <cmath>

namespace {

// Takes every request the guard does not allow, before any route sees it: a change without
// the token is refused on every path, known or not.
class GuardRule : public QHttpServerRouterRule
{
public:
    GuardRule(const ChangeGuard *guard, RouterHandler handler)
        : QHttpServerRouterRule(QStringLiteral("/"), std::move(handler))
        , m_guard(guard)
    {
    }

protected:
    bool matches(const QHttpServerRequest &request, QRegularExpressionMatch *) const override
    {
        return m_guard->verdict(request) != ChangeGuard::Verdict::Allowed;
    }

private:
    const ChangeGuard *m_guard;
};

QHttpServerResponse jsonError(const QString &error, QHttpServerResponse::StatusCode status)
{
    return QHttpServerResponse(QJsonObject{{QStringLiteral("error"), error}}, status);
}

QString requestLine(const QHttpServerRequest &request)
{
    const QByteArray method = QMetaEnum::fromType<QHttpServerRequest::Method>().valueToKey(static_cast<int>(request.method()));
    return QStringLiteral("%1 %2 from %3")
        .arg(QString::fromLatin1(method).toUpper(), request.url().path(), request.remoteAddress().toString());
}

} // namespace

HttpFront::HttpFront(Room &room, const ServiceCounters &counters, ChangeGuard guard, QObject *parent)
    : QObject(parent)
    , m_room(room)
    , m_counters(counters)
    , m_guard(std::move(guard))
{
    // First: the rules are tried in the order they were added.
    m_server.route<GuardRule>(&m_guard, [this](const QHttpServerRequest &request) { return refuse(request); });
    m_server.route(QStringLiteral("/metrics"), QHttpServerRequest::Method::Get, [this] {
        return QHttpServerResponse(QByteArray(MetricsContentType), metricsText(m_room, m_counters));
    });
    m_server.route(QStringLiteral("/api/units"), QHttpServerRequest::Method::Get,
                   [this] { return QHttpServerResponse(unitsJson(m_room)); });
    m_server.route(QStringLiteral("/api/units/<arg>/level/<arg>"), QHttpServerRequest::Method::Post,
                   [this](const QString &unit, const QString &channel, const QHttpServerRequest &request) {
                       return setLevel(unit, channel, request);
                   });
}

HttpFront::~HttpFront() = default;

QString HttpFront::listen(const QHostAddress &address, quint16 port)
{
    auto *server = new QTcpServer(this);
    if (!server->listen(address, port)) {
        const QString why = server->errorString();
        delete server;
        return QStringLiteral("cannot listen for HTTP on %1 port %2: %3").arg(address.toString()).arg(port).arg(why);
    }
    m_server.bind(server);
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol ? u'[' + address.toString() + u']'
                                                                               : address.toString();
    m_url = QStringLiteral("http://%1:%2/").arg(host).arg(server->serverPort());
    return {};
}

QHttpServerResponse HttpFront::refuse(const QHttpServerRequest &request)
{
    if (m_guard.verdict(request) == ChangeGuard::Verdict::Forbidden) {
        emit logLine(QStringLiteral("HTTP %1 refused: changes need --token-file beyond loopback").arg(requestLine(request)));
        return jsonError(QStringLiteral("changes over the network need the operator token, and this service has none"),
                         QHttpServerResponse::StatusCode::Forbidden);
    }
    emit logLine(QStringLiteral("HTTP %1 refused: no valid operator token").arg(requestLine(request)));
    QHttpServerResponse response = jsonError(QStringLiteral("this needs the operator token (Authorization: Bearer TOKEN)"),
                                             QHttpServerResponse::StatusCode::Unauthorized);
    response.setHeader("WWW-Authenticate", "Bearer realm=\"klv640d\"");
    return response;
}

// The body is {"position": P}, P the fader position 0 (+12 dB) to 52 (Off); the unit is named by
// its address name, the channel 1 to 6.
QHttpServerResponse HttpFront::setLevel(const QString &unit, const QString &channel, const QHttpServerRequest &request)
{
    UnitLink *link = nullptr;
    for (const auto &each : m_room.links()) {
        if (addressNameOf(each->unit().name) == unit)
            link = each.get();
    }
    if (!link)
        return jsonError(QStringLiteral("no unit named %1").arg(unit), QHttpServerResponse::StatusCode::NotFound);
    bool isNumber = false;
    const int channelNumber = channel.toInt(&isNumber);
    if (!isNumber || channelNumber < 1 || channelNumber > protocol::Channels)
        return jsonError(QStringLiteral("the channel is 1 to %1").arg(protocol::Channels),
                         QHttpServerResponse::StatusCode::NotFound);
    const QJsonValue position = QJsonDocument::fromJson(request.body()).object().value(QStringLiteral("position"));
    const double wanted = position.toDouble(-1);
    // In range first: only then is the number an int.
    if (!position.isDouble() || !(wanted >= protocol::TopPosition && wanted <= protocol::OffPosition)
        || wanted != std::floor(wanted))
        return jsonError(QStringLiteral("the body is {\"position\": P}, P a fader position from %1 to %2")
                             .arg(protocol::TopPosition)
                             .arg(protocol::OffPosition),
                         QHttpServerResponse::StatusCode::BadRequest);
    const QString refused = link->setLevel(channelNumber - 1, static_cast<int>(wanted));
    if (!refused.isEmpty())
        return jsonError(refused, QHttpServerResponse::StatusCode::Conflict);
    emit logLine(QStringLiteral("HTTP %1: %2 channel %3 to %4")
                     .arg(requestLine(request), link->unit().name)
                     .arg(channelNumber)
                     .arg(static_cast<int>(wanted)));
    return QHttpServerResponse(QJsonObject{{QStringLiteral("unit"), unit},
                                           {QStringLiteral("channel"), channelNumber},
                                           {QStringLiteral("position"), static_cast<int>(wanted)}});
}
