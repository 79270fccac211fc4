/*
 * Keeps every JSON message the socket delivers, except pings, in order of arrival. open waits for
 * the first state message. waitFor and waitForType poll that list from a given index while the
 * event loop runs, and state returns the newest whole state.
 */
#include "tests/daemon/websocketclient.h"

#include <QJsonDocument>
#include <QNetworkRequest>
#include <QTest>

WebSocketClient::WebSocketClient(QObject *parent)
    : QObject(parent)
{
    connect(&m_socket, &QWebSocket::textMessageReceived, this, [this](const QString &text) {
        // Text that is not a JSON object becomes an empty object and is still kept, since its type
        // is not ping.
        const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
        if (message.value(QStringLiteral("type")).toString() != QStringLiteral("ping"))
            m_received.append(message);
    });
}

bool WebSocketClient::open(const QUrl &url, const QByteArray &origin)
{
    QNetworkRequest request(url);
    if (!origin.isEmpty())
        request.setRawHeader("Origin", origin);
    m_socket.open(request);
    // Success means a state arrived within the default five seconds; a refused socket just runs
    // out the wait and gives false.
    return waitForType(QStringLiteral("state")).has_value();
}

void WebSocketClient::send(const QJsonObject &message)
{
    sendText(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

void WebSocketClient::sendText(const QString &text) { m_socket.sendTextMessage(text); }

std::optional<QJsonObject> WebSocketClient::waitFor(const std::function<bool(const QJsonObject &)> &wanted,
                                                    int timeoutMs, qsizetype from)
{
    std::optional<QJsonObject> found;
    // Found or not: the caller checks what came back.
    (void)QTest::qWaitFor(
        [&] {
            // The scan restarts from `from` on every poll and takes the earliest match, so two
            // waits from the same index find the same message.
            for (qsizetype index = from; index < m_received.size(); ++index) {
                if (wanted(m_received.at(index))) {
                    found = m_received.at(index);
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return found;
}

std::optional<QJsonObject> WebSocketClient::waitForType(const QString &type, int timeoutMs, qsizetype from)
{
    return waitFor([&](const QJsonObject &message) { return message.value(QStringLiteral("type")).toString() == type; },
                   timeoutMs, from);
}

QJsonObject WebSocketClient::state() const
{
    // Searched from the newest back, so a state sent later, such as after a token, replaces the
    // first one.
    for (auto each = m_received.crbegin(); each != m_received.crend(); ++each) {
        if (each->value(QStringLiteral("type")).toString() == QStringLiteral("state"))
            return *each;
    }
    return {};
}

bool isLevel(const QJsonObject &message, const QString &unit, int channel, int position)
{
    // toInt(-1) keeps a missing position from matching position 0.
    return message.value(QStringLiteral("type")).toString() == QStringLiteral("level")
           && message.value(QStringLiteral("unit")).toString() == unit
           && message.value(QStringLiteral("channel")).toInt() == channel
           && message.value(QStringLiteral("position")).toInt(-1) == position;
}
