#pragma once

#include "access/changeguard.h"
#include "access/portguards.h"
#include "room/room.h"
#include "web/protocol/clientmessage.h"
#include "web/protocol/servermessages.h"
#include "web/showwatch.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QWebSocketServer>

#include <memory>
#include <string>
#include <vector>

class QTcpSocket;
class QWebSocket;
class UnitLink;

// The web remote's WebSocket (/ws) bound to the room: every client gets the whole state when
// it connects, then every change of the units and the show, whoever made it; what a client
// asks goes to the units' links and the room. A client operates when the change guard lets
// it (the operator token presented on the connection, or no token on a loopback-only
// service); otherwise it views, and its changes are refused with the reason.
class WebRemote : public QObject
{
    Q_OBJECT

public:
    // guards: those of the HTTP port the remote is served on, which its refusals and wrong tokens
    // share.
    WebRemote(Room &room, const ChangeGuard &guard, PortGuards &guards, const QString &showPath,
              QObject *parent = nullptr);
    ~WebRemote() override;

    // Takes the socket of an upgrade request to /ws, its request unread, for the handshake to read.
    void takeUpgrade(QTcpSocket *socket);
    int clientCount() const { return static_cast<int>(m_clients.size()); }

signals:
    void logLine(const QString &line);

private:
    struct Client;

    void accept(std::unique_ptr<QWebSocket> socket);
    void received(Client &client, const QByteArray &text);
    void request(Client &client, const webmsg::ClientRequest &request);
    void presentToken(Client &client, const QByteArray &token);
    void wrongToken(Client &client);
    Client *clientOf(const QWebSocket *socket);
    void sceneAction(const QString &action, Client &client, const webmsg::ClientRequest &request);
    void refuse(Client &client, webmsg::ErrorCode code, const QString &message);
    void sendState(Client &client);
    webmsg::Access accessOf(const Client &client) const;
    void bindUnit(UnitLink &link);
    void broadcast(const std::string &message);
    void send(Client &client, const std::string &message);
    void sendText(Client &client, const QString &message);
    void drop(QWebSocket *socket);
    UnitLink *unitNamed(Client &client, const std::string &name);

    Room &m_room;
    const ChangeGuard &m_guard;
    PortGuards &m_guards;
    // Takes the sockets the HTTP server hands over through their WebSocket handshake.
    QWebSocketServer m_handshakes;
    ShowWatch m_show;
    std::vector<std::unique_ptr<Client>> m_clients;
    QTimer m_ping;
};
