#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QStringList>

// liblo's command-line tools, OSC peers written apart from ours. Our side of each exchange
// stays on this loopback address.
inline const QHostAddress OscTestAddress(QStringLiteral("127.0.0.164"));

// Runs oscsend with these arguments (a URL, an address, types and values); true when it ended
// well.
bool runOscsend(const QStringList &arguments);

// The first message oscdump prints for the bytes sent to it over "udp" or "tcp" (both TCP
// framings: liblo tells SLIP from its first byte), as it prints it after the time stamp:
// `/address types arguments`. Empty when it printed nothing.
// oscdump cannot be told an address to listen on (a host in its URL names a multicast group),
// so it listens on every one, at a port the test picks; the bytes go to it over loopback.
QByteArray oscdumpLine(const QString &transport, const QByteArray &bytes);
