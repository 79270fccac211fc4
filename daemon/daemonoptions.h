#pragma once

#include "cmdline/parsedcommandline.h"
#include "room/linkkeeping.h"

#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

// How the OSC service frames its TCP connections: by each connection's first byte, or forced.
enum class TcpFraming { ByFirstByte, Slip, Length };

// What the command line asks of klv640d.
struct DaemonOptions
{
    QString showPath;       // --show: the units, scenes and cues; empty with -H/--hosts
    QStringList hosts;      // -H: units by address (HOST[:PORT])
    QStringList hostFiles;  // --hosts: files of them
    LinkKeeping keeping;
    quint16 oscPort = 9640;
    TcpFraming tcpFraming = TcpFraming::ByFirstByte;
    quint16 httpPort = 8640;
    std::optional<quint16> unitPortBase; // --unit-ports: the first unit's port, the next unit's one above
    QHostAddress listen = QHostAddress(QHostAddress::LocalHost);
    QList<QPair<QHostAddress, int>> oscAllow; // subnets OSC is taken from, beyond loopback
    QString tokenFile;                        // the operator token, for HTTP requests that change something
    QStringList httpHosts;                    // --http-host: names HTTP requests may ask for beyond the address

    // MQTT: none without --mqtt.
    QString mqttUrl;              // --mqtt: mqtt://HOST[:PORT] or mqtts://HOST[:PORT]
    QString mqttCaFile;           // --mqtt-ca
    QString mqttUser;             // --mqtt-user
    QString mqttPasswordFile;     // --mqtt-password-file: read at start, never logged
    QString mqttBase;             // --mqtt-base; empty: klv640/ and the host name
    QString mqttDiscoveryPrefix = QStringLiteral("homeassistant");
    int mqttKeepaliveSeconds = 30;
    bool mqttCommands = false;    // --mqtt-commands

    // A Mackie Control surface: none without --mcu.
    QString mcuPattern;           // --mcu: a part of the surface's MIDI port names
    bool midiJack = false;        // --midi-api jack (the surface's and the show's controllers'); ALSA otherwise
};

using DaemonCommandLine = cmdline::ParsedCommandLine<DaemonOptions>;

DaemonCommandLine parseDaemonCommandLine(const QStringList &arguments);

// Whether a topic may serve as a base of the service's topics (or a discovery prefix): one to
// 200 printable ASCII characters without wildcards, not beginning or ending with "/", no empty
// level.
bool usableTopicBase(const QString &topic);

// Whether OSC from this address is taken: loopback always, others only from an allowed subnet.
bool oscAllowed(const DaemonOptions &options, const QHostAddress &sender);
