/*
 * Text messages from the socket are parsed on the event loop as they arrive; `open` waits until a
 * "state" message has come, and each "mode" message records its mode and the steady-clock time,
 * which `modeParsed` gives back only while that mode is the latest and `forget` clears.
 */
#include "benchmarks/browserlikeclient.h"

#include "benchmarks/runevents.h"
#include "benchmarks/sockettools.h"

#include <QJsonDocument>
#include <QJsonObject>

BrowserLikeClient::BrowserLikeClient()
{
    QObject::connect(&m_socket, &QWebSocket::textMessageReceived, [this](const QString &message) { parse(message); });
}

bool BrowserLikeClient::open(const QUrl &url, int limitMs)
{
    m_socket.open(url);
    // False when no state message arrived within `limitMs`.
    return runEventsUntil([this] { return m_hasState; }, limitMs);
}

int BrowserLikeClient::descriptor() const
{
    return connectionDescriptor(m_socket.localPort(), m_socket.peerPort());
}

std::optional<std::chrono::steady_clock::time_point> BrowserLikeClient::modeParsed(const QString &mode) const
{
    // A later mode message replaces an earlier one, so asking for "remote" after "local" arrived
    // gives none.
    return m_lastMode == mode ? m_modeParsedAt : std::nullopt;
}

void BrowserLikeClient::forget()
{
    m_lastMode.clear();
    m_modeParsedAt.reset();
}

void BrowserLikeClient::parse(const QString &message)
{
    // The whole message, as JSON.parse takes it in a page's onmessage, then its type.
    const QJsonObject parsed = QJsonDocument::fromJson(message.toUtf8()).object();
    const QString type = parsed.value(QStringLiteral("type")).toString();
    if (type == QStringLiteral("state")) {
        // A message that is not a JSON object parses to an empty object, has no type and changes
        // nothing.
        m_hasState = true;
    } else if (type == QStringLiteral("mode")) {
        m_lastMode = parsed.value(QStringLiteral("mode")).toString();
        m_modeParsedAt = std::chrono::steady_clock::now();
    }
}
