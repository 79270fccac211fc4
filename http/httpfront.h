#pragma once

#include "access/changeguard.h"
#include "http/httpserver.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QStringList>

class Room;
class ServiceCounters;

// The service's HTTP front end, bound to the room: GET /metrics (Prometheus), GET /api/units
// (JSON) and POST /api/units/UNIT/level/CHANNEL, on the service's HTTP server, whose rules
// every request passes first (the change guard among them), whatever its path.
class HttpFront : public QObject
{
    Q_OBJECT

public:
    HttpFront(Room &room, ServiceCounters &counters, ChangeGuard guard, QObject *parent = nullptr);
    ~HttpFront() override;

    // Listens on the address and port: an empty text when it does, else why it cannot.
    // hostNames: names beyond the address that requests may ask for (--http-host).
    QString listen(const QHostAddress &address, quint16 port, const QStringList &hostNames = {});
    // Where it listens, as a URL ("http://127.0.0.1:8640/"); empty before listen().
    QString url() const { return m_server.url(); }
    // For front ends that serve on the same port (the web remote).
    HttpServer &server() { return m_server; }
    // The units' own ports, by unit name, as /api/units tells them.
    void setUnitPorts(QHash<QString, quint16> ports) { m_unitPorts = std::move(ports); }

signals:
    // One line for the log about a request that changed something or was refused.
    void logLine(const QString &line);

private:
    HttpResponse setLevel(const QString &unit, const QString &channel, const HttpRequest &request);

    Room &m_room;
    const ServiceCounters &m_counters;
    ChangeGuard m_guard;
    HttpServer m_server;
    QHash<QString, quint16> m_unitPorts;
};
