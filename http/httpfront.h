#pragma once

#include "http/changeguard.h"

#include <QHostAddress>
#include <QHttpServer>
#include <QObject>
#include <QString>

class Room;
class ServiceCounters;

// The service's HTTP front end, bound to the room: GET /metrics (Prometheus), GET /api/units
// (JSON) and POST /api/units/UNIT/level/CHANNEL. Every request that would change something
// passes the change guard first, whatever its path.
class HttpFront : public QObject
{
    Q_OBJECT

public:
    HttpFront(Room &room, const ServiceCounters &counters, ChangeGuard guard, QObject *parent = nullptr);
    ~HttpFront() override;

    // Listens on the address and port: an empty text when it does, else why it cannot.
    QString listen(const QHostAddress &address, quint16 port);
    // Where it listens, as a URL ("http://127.0.0.1:8640/"); empty before listen().
    QString url() const { return m_url; }
    // For front ends that serve on the same port (the web remote).
    QHttpServer &server() { return m_server; }

signals:
    // One line for the log about a request that changed something or was refused.
    void logLine(const QString &line);

private:
    QHttpServerResponse refuse(const QHttpServerRequest &request);
    QHttpServerResponse setLevel(const QString &unit, const QString &channel, const QHttpServerRequest &request);

    Room &m_room;
    const ServiceCounters &m_counters;
    ChangeGuard m_guard;
    QHttpServer m_server;
    QString m_url;
};
