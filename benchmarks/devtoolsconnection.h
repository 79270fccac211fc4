#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>
#include <QWebSocket>

#include <map>

// A connection to a browser's DevTools WebSocket, on the benchmarks' event loop: each command
// waits for its own answer (by id), to the browser or to a page's session (the flat mode of
// Target.attachToTarget); the events the browser sends are kept for the caller to read.
class DevToolsConnection
{
public:
    struct Answer
    {
        bool ok = false;
        QJsonObject result;
        // The protocol's error, or that no answer came in time.
        QString error;
    };

    DevToolsConnection();
    DevToolsConnection(const DevToolsConnection &) = delete;
    DevToolsConnection &operator=(const DevToolsConnection &) = delete;

    bool open(const QUrl &url, int limitMs);
    // Sends the command and waits at most `limitMs` for its answer. An empty `sessionId` is
    // the browser's own.
    Answer call(const QString &method, const QJsonObject &params, const QString &sessionId, int limitMs);

    // Every event received since the last take, each {"method", "params", "sessionId"}.
    QList<QJsonObject> takeEvents();

private:
    void received(const QString &message);

    QWebSocket m_socket;
    int m_lastId = 0;
    std::map<int, QJsonObject> m_answers;
    QList<QJsonObject> m_events;
};
