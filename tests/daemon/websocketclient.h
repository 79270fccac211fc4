#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QUrl>
#include <QWebSocket>

// A client of the web remote's socket as a page is one: every JSON message it receives kept in
// order (pings left out), for the test to wait on and read.
class WebSocketClient : public QObject
{
    Q_OBJECT

public:
    explicit WebSocketClient(QObject *parent = nullptr);

    // Opens the socket (with this Origin header when given) and waits for the whole state.
    bool open(const QUrl &url, const QByteArray &origin = {});
    QWebSocket &socket() { return m_socket; }
    bool isOpen() const { return m_socket.state() == QAbstractSocket::ConnectedState; }

    void send(const QJsonObject &message);
    void sendText(const QString &text);

    const QList<QJsonObject> &received() const { return m_received; }
    // The first message received from `from` on that the predicate takes, waiting for it.
    std::optional<QJsonObject> waitFor(const std::function<bool(const QJsonObject &)> &wanted, int timeoutMs = 5000,
                                       qsizetype from = 0);
    std::optional<QJsonObject> waitForType(const QString &type, int timeoutMs = 5000, qsizetype from = 0);
    // The last whole state received.
    QJsonObject state() const;

private:
    QWebSocket m_socket;
    QList<QJsonObject> m_received;
};

// Whether a message tells this level of this unit's channel.
bool isLevel(const QJsonObject &message, const QString &unit, int channel, int position);
