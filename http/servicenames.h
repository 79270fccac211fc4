#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// The names of this service a request may ask for in its Host header: the address it listens
// on (every address of the machine when it listens on all of them), the address the request's
// connection arrived at, localhost and the loopback addresses when it listens on loopback, and
// the names given with --http-host; each with or without the port. A page of another site whose
// name was made to resolve to this machine asks for its own name, and is refused.
class ServiceNames
{
public:
    ServiceNames() = default;
    ServiceNames(const QHostAddress &listen, quint16 port, const QStringList &names);

    // arrivedAt: the address of this machine the request's connection was made to. An address
    // that names it is this service whatever the machine's addresses were at start (an address
    // taken later, or a list the service may not read where its sockets are restricted).
    bool accepts(const QByteArray &host, const QHostAddress &arrivedAt = {}) const;

    // Whether the text can be a name for --http-host: letters, digits, '-' and '.' (or an
    // address), no port.
    static bool isName(const QString &name);

private:
    QList<QHostAddress> m_addresses;
    QSet<QString> m_names; // lower case
    quint16 m_port = 0;
};
