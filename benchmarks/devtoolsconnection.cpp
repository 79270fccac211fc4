/*
 * Sends DevTools protocol commands over a WebSocket and matches each answer to its command by id,
 * running the event loop while it waits. Incoming messages are sorted by received: those with an
 * id go to an answer map, which call reads and removes from, and those with only a method go to an
 * event list, which takeEvents hands over and empties.
 */
#include "benchmarks/devtoolsconnection.h"

#include "benchmarks/runevents.h"

#include <QJsonDocument>

DevToolsConnection::DevToolsConnection()
{
    QObject::connect(&m_socket, &QWebSocket::textMessageReceived, [this](const QString &message) { received(message); });
}

bool DevToolsConnection::open(const QUrl &url, int limitMs)
{
    m_socket.open(url);
    return runEventsUntil([this] { return m_socket.state() == QAbstractSocket::ConnectedState; }, limitMs);
}

DevToolsConnection::Answer DevToolsConnection::call(const QString &method, const QJsonObject &params,
                                                    const QString &sessionId, int limitMs)
{
    // Ids start at 1 and are never reused within a connection, so an answer cannot be matched to
    // the wrong command.
    const int id = ++m_lastId;
    QJsonObject command{{"id", id}, {"method", method}, {"params", params}};
    if (!sessionId.isEmpty())
        command.insert("sessionId", sessionId);
    m_socket.sendTextMessage(QString::fromUtf8(QJsonDocument(command).toJson(QJsonDocument::Compact)));
    Answer answer;
    if (!runEventsUntil([&] { return m_answers.count(id) > 0 || m_socket.state() != QAbstractSocket::ConnectedState; },
                        limitMs)
        || m_answers.count(id) == 0) {
        answer.error = m_socket.state() == QAbstractSocket::ConnectedState
                           ? QStringLiteral("%1 had no answer within %2 ms").arg(method).arg(limitMs)
                           : QStringLiteral("the DevTools connection closed during %1").arg(method);
        return answer;
    }
    // extract removes the answer as it reads it, so the map holds only answers that no call has
    // taken yet.
    const QJsonObject reply = m_answers.extract(id).mapped();
    if (reply.contains("error")) {
        answer.error = QStringLiteral("%1: %2").arg(method, reply.value("error").toObject().value("message").toString());
        return answer;
    }
    answer.ok = true;
    answer.result = reply.value("result").toObject();
    return answer;
}

QList<QJsonObject> DevToolsConnection::takeEvents()
{
    QList<QJsonObject> events;
    events.swap(m_events);
    return events;
}

void DevToolsConnection::received(const QString &message)
{
    const QJsonObject parsed = QJsonDocument::fromJson(message.toUtf8()).object();
    // A message that does not parse gives an empty object and is dropped, as is any message with
    // neither an id nor a method.
    if (parsed.contains("id"))
        m_answers[parsed.value("id").toInt()] = parsed;
    else if (parsed.contains("method"))
        m_events.append(parsed);
}
