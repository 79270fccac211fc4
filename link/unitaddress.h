#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One unit to talk to: a host name or address and a TCP port.
struct UnitAddress
{
    static constexpr quint16 DefaultPort = 10001;

    QString host; // without brackets
    quint16 port = DefaultPort;

    // As the unit is named in every message: host:port, an IPv6 address in brackets.
    QString name() const;

    // HOST, HOST:PORT, [IPV6] or [IPV6]:PORT; a bare IPv6 address takes the default port.
    static std::optional<UnitAddress> parse(const QString &text);
};

// A TCP or UDP port given as text: a whole number from 1 to 65535.
std::optional<quint16> portOf(const QString &text);

struct HostListRead
{
    QList<UnitAddress> units;
    QString error; // empty when every line was a host
};

// A hosts file: one host a line, blank lines and everything after "#" ignored.
HostListRead readHostList(const QString &path);

// The units named on a command line, by HOST[:PORT] values and hosts files, in that order and
// each once: two connections to one unit would replace each other.
HostListRead unitsGiven(const QStringList &hosts, const QStringList &hostFiles);
