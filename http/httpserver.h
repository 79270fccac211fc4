#pragma once

#include "access/changeguard.h"
#include "access/portguards.h"
#include "http/httpmessage.h"
#include "http/servicenames.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class HttpConnection;
class QTcpServer;
class QTcpSocket;
class ServiceCounters;

// klv640d's HTTP port: connections taken within their count (see httplimits), requests read
// within their size and time, and every request's head held to the service's rules before its
// body is read: the Host one of this service's names (else 421), a change only from this
// service's own page and as JSON (else 403, 415), and with the operator token where one is
// needed (the change guard: 401, 403; wrong tokens slowed down). Then the routes: GET (which
// answers HEAD too) and POST by path, and the WebSocket upgrades by path.
class HttpServer : public QObject
{
    Q_OBJECT

public:
    // respond may be called later, and does nothing once the client has gone.
    using Respond = std::function<void(const HttpResponse &)>;
    // arguments: what each "*" segment of the route's pattern matched, in order.
    using Handler = std::function<void(const HttpRequest &, const QStringList &arguments, const Respond &respond)>;
    // Takes the socket of an upgrade request, its head unread.
    using Handover = std::function<void(QTcpSocket *socket)>;

    HttpServer(const ChangeGuard &guard, ServiceCounters &counters, QObject *parent = nullptr);
    ~HttpServer() override;

    // Listens: an empty text when it does, else why it cannot. names: --http-host.
    QString listen(const QHostAddress &address, quint16 port, const QStringList &names);
    QString url() const { return m_url; }

    // pattern: a path, "*" for a segment ("/api/units/*/level/*").
    void route(const QByteArray &method, const QString &pattern, Handler handler);
    void routeUpgrade(const QString &path, Handover handover);

    // The wrong-token throttle and the refusals' log, shared with the other front ends on the port;
    // its refusals are counted here.
    PortGuards &guards() { return m_guards; }

signals:
    void logLine(const QString &line);

private:
    void accept();
    bool makeRoom(const QHostAddress &peer);
    void connectionEnded(HttpConnection *connection);
    void head(HttpConnection &connection, const HttpRequest &head);
    bool hostRefused(HttpConnection &connection, const HttpRequest &head);
    void request(HttpConnection &connection, const HttpRequest &request);
    void upgrade(HttpConnection &connection, const HttpRequest &head);
    void limitReached(HttpConnection &connection, const QString &reason, const QString &why);
    void noteRefusal(const QString &reason, const QString &line, const QString &summary)
    {
        m_guards.noteRefusal(reason, line, summary);
    }

    struct Route
    {
        QByteArray method;
        QStringList segments;
        Handler handler;
    };

    const ChangeGuard &m_guard;
    ServiceCounters &m_counters;
    ServiceNames m_names;
    PortGuards m_guards;
    QTcpServer *m_listener = nullptr;
    std::vector<HttpConnection *> m_connections;
    std::vector<Route> m_routes;
    QHash<QString, Handover> m_upgrades;
    QString m_url;
};
