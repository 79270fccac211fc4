// klv640d: the show-control service. Keeps a room of units live and opens it to show control
// and monitoring.
#include "access/changeguard.h"
#include "access/operatortoken.h"
#include "console/quitsignals.h"
#include "daemon/daemonoptions.h"
#include "daemon/servicelog.h"
#include "daemon/unitsource.h"
#include "daemon/webroutes.h"
#include "http/httpfront.h"
#include "link/protocol/addressname.h"
#include "midi/midifronts.h"
#include "midi/showmidimap.h"
#include "mqtt/mqttclient.h"
#include "mqtt/mqttservice.h"
#include "osc/oscservice.h"
#include "osc/osctransport.h"
#include "room/room.h"
#include "room/servicecounters.h"
#include "unitport/unitports.h"
#include "version/programversion.h"
#include "web/webremote.h"

#include <QCoreApplication>
#include <QSysInfo>

#include <csignal>
#include <cstdio>
#include <memory>

namespace {

// systemd restarts the service after 3 (a port another process may let go) but not after 2 or 4,
// which stay as they are until someone mends them (klv640d.service: RestartPreventExitStatus).
enum ExitStatus { Success = 0, Trouble = 2, CannotStart = 3, UnitsRefused = 4 };

} // namespace

int main(int argc, char *argv[])
{
    // The application object is built first, because QCoreApplication::arguments and the name and
    // version set below need it.
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("klv640d"));
    // The name and version set here feed the --version answer that the parser builds.
    QCoreApplication::setApplicationVersion(QString::fromLatin1(ProgramVersion));
    // A unit that vanishes mid-write must end as a lost link, not end the service.
    std::signal(SIGPIPE, SIG_IGN);

    const DaemonCommandLine commandLine = parseDaemonCommandLine(QCoreApplication::arguments());
    // When exitWithoutRunning yields a code, the service returns it without starting anything;
    // servicelog::line is the writer handed to it.
    if (const std::optional<int> exitCode = cmdline::exitWithoutRunning(commandLine, &servicelog::line))
        return *exitCode;
    const DaemonOptions &options = commandLine.options;
    std::optional<QByteArray> token;
    // Without --token-file the token stays empty, and the ChangeGuard below receives it that way.
    if (!options.tokenFile.isEmpty()) {
        const TokenRead read = readTokenFile(options.tokenFile);
        if (!read.error.isEmpty()) {
            servicelog::line(read.error);
            // A token file that cannot be read ends the start with exit 2.
            return Trouble;
        }
        token = read.token;
    }
    const UnitSource source = unitsOf(options);
    // Units that cannot be read end the start with exit 4, before any port is opened.
    if (!source.error.isEmpty()) {
        servicelog::line(source.error);
        return UnitsRefused;
    }

    // The show's plain MIDI controllers, checked before anything starts as the show's other parts are.
    ShowMidiMap controllers;
    // Only a show carries MIDI controllers; with -H or --hosts the map stays empty. The show's
    // unit names are handed to readShowMidiMap along with the path.
    if (!options.showPath.isEmpty()) {
        QStringList unitNames;
        for (const ShowUnit &unit : source.units)
            unitNames << unit.name;
        controllers = readShowMidiMap(options.showPath, unitNames);
        if (!controllers.error.isEmpty()) {
            servicelog::line(controllers.error);
            return UnitsRefused;
        }
    }

    // Before anything is announced: a SIGTERM from then on ends the service cleanly.
    QuitSignals quitSignals;
    Room room(source.units, options.keeping, options.showPath);
    QObject::connect(&room, &Room::logLine, &servicelog::line);
    ServiceCounters counters;

    // Whether a token was given is noted before the token is moved into the guard, because the log
    // line below still needs to know.
    const bool tokenGiven = token.has_value();
    const ChangeGuard guard(options.listen, std::move(token));
    HttpFront http(room, counters, guard);
    QObject::connect(&http, &HttpFront::logLine, &servicelog::line);
    // The web remote shares the HTTP server's guards and is routed into that server before the
    // server listens.
    WebRemote web(room, guard, http.server().guards(), options.showPath);
    QObject::connect(&web, &WebRemote::logLine, &servicelog::line);
    serveWebRemote(http.server(), web);
    // An HTTP port that cannot be opened ends the start with exit 3.
    if (const QString refused = http.listen(options.listen, options.httpPort, options.httpHosts); !refused.isEmpty()) {
        servicelog::line(refused);
        return CannotStart;
    }
    servicelog::line(QStringLiteral("HTTP on %1 (the web remote at /, /metrics, /api/units)").arg(http.url()));
    if (!tokenGiven)
        servicelog::line(options.listen.isLoopback()
                             ? QStringLiteral("HTTP changes taken from this machine without a token (no --token-file)")
                             : QStringLiteral("HTTP changes refused: listening beyond loopback without --token-file"));

    // Only a forced framing is passed on; ByFirstByte leaves it empty.
    std::optional<osc::Framing> framing;
    if (options.tcpFraming == TcpFraming::Slip)
        framing = osc::Framing::Slip;
    else if (options.tcpFraming == TcpFraming::Length)
        framing = osc::Framing::Length;
    OscTransport oscTransport(framing);
    QObject::connect(&oscTransport, &OscTransport::logLine, &servicelog::line);
    if (QString refused; !oscTransport.listen(options.listen, options.oscPort, refused)) {
        servicelog::line(refused);
        return CannotStart;
    }
    UnitPorts unitPorts;
    QObject::connect(&unitPorts, &UnitPorts::logLine, &servicelog::line);
    // Unit ports take the same sender check as OSC, so --osc-allow governs both.
    if (const QString refused = unitPorts.open(room, options.listen, options.unitPortBase,
                                               [&options](const QHostAddress &sender) { return oscAllowed(options, sender); });
        !refused.isEmpty()) {
        servicelog::line(refused);
        return CannotStart;
    }
    http.setUnitPorts(unitPorts.ports());
    // Only units that were given a port are logged, and each is found by its unit name.
    for (const auto &link : room.links()) {
        if (const auto port = unitPorts.ports().find(link->unit().name); port != unitPorts.ports().end())
            servicelog::line(QStringLiteral("%1: unit port on %2 port %3").arg(link->unit().name, options.listen.toString()).arg(*port));
    }
    OscService osc(
        room, oscTransport, [&options](const QHostAddress &sender) { return oscAllowed(options, sender); }, counters);
    QObject::connect(&osc, &OscService::logLine, &servicelog::line);

    // The room on an MQTT broker, when one is given. The broker's loss never stops the room.
    std::unique_ptr<MqttClient> mqttClient;
    std::unique_ptr<MqttService> mqttService;
    if (!options.mqttUrl.isEmpty()) {
        MqttClient::Settings client;
        // parse is dereferenced without a check because parseDaemonCommandLine has already refused
        // any URL it cannot parse.
        client.broker = *BrokerAddress::parse(options.mqttUrl);
        client.caFile = options.mqttCaFile;
        client.user = options.mqttUser;
        if (!options.mqttPasswordFile.isEmpty()) {
            // A password file that cannot be read ends the start with exit 2.
            const SecretRead password = readSecretFile(QStringLiteral("--mqtt-password-file"), options.mqttPasswordFile, 4096);
            if (!password.error.isEmpty()) {
                servicelog::line(password.error);
                return Trouble;
            }
            client.password = password.secret;
        }
        MqttService::Settings service;
        const QString hostName = QString::fromStdString(protocol::addressName(QSysInfo::machineHostName().toStdString()));
        // Without --mqtt-base, the base is klv640/ followed by this machine's host name passed
        // through addressName.
        const QString base = options.mqttBase.isEmpty() ? QStringLiteral("klv640/") + hostName : options.mqttBase;
        service.topics.base = base.toStdString();
        service.topics.discovery = options.mqttDiscoveryPrefix.toStdString();
        // The service name is the base's last level: a base of klv640/stage gives stage, passed
        // through addressName.
        service.topics.service = protocol::addressName(base.section(u'/', -1).toStdString());
        service.commands = options.mqttCommands;
        service.showPath = options.showPath;
        // The process id sets apart services that share a base, as in klv640d-stage-4242.
        client.clientId = QStringLiteral("klv640d-%1-%2")
                              .arg(QString::fromStdString(service.topics.service))
                              .arg(QCoreApplication::applicationPid());
        client.keepalive = std::chrono::seconds(options.mqttKeepaliveSeconds);
        // This is the last will the broker publishes when it stops hearing from the service, as
        // the --mqtt-keepalive help describes.
        client.willTopic = QString::fromStdString(mqtt::topic::availability(service.topics));
        client.willPayload = "offline";
        mqttClient = std::make_unique<MqttClient>(client);
        mqttService = std::make_unique<MqttService>(room, *mqttClient, service, counters);
        QObject::connect(mqttService.get(), &MqttService::logLine, &servicelog::line);
        // The client starts only after the service is attached to it and its log is connected; a
        // refusal ends the start with exit 2.
        if (const QString refused = mqttClient->start(); !refused.isEmpty()) {
            servicelog::line(refused);
            return Trouble;
        }
        servicelog::line(QStringLiteral("MQTT: connecting to %1 for topics under %2, %3")
                             .arg(client.broker.url(), base,
                                  options.mqttCommands ? QStringLiteral("commands taken from .../set")
                                                       : QStringLiteral("publishing only (no --mqtt-commands)")));
    }

    // A fader surface and the show's MIDI controllers, when there are: the service goes on
    // without them while they are not there.
    MidiFronts midiFronts(room, {options.midiJack ? MidiPort::Api::Jack : MidiPort::Api::Alsa, options.mcuPattern,
                                 std::move(controllers.map), options.showPath});
    QObject::connect(&midiFronts, &MidiFronts::logLine, &servicelog::line);
    // OSC's MIDI learning is forwarded to the MIDI fronts, which answer through done.
    osc.setMidiLearning([&midiFronts](const midi::MidiControl &target, OscService::MidiLearnDone done) {
        return midiFronts.learn(target, std::move(done));
    });
    midiFronts.start();

    // On SIGTERM or SIGINT, the OSC transport is closed and the room stopped before the event loop
    // is told to end; exec then returns 0.
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, &application, [&](int signalNumber) {
        servicelog::line(QStringLiteral("ending on signal %1").arg(signalNumber));
        oscTransport.close();
        room.stop();
        QCoreApplication::quit();
    });

    servicelog::line(QStringLiteral("started with %1 unit%2; OSC on %3 port %4 (UDP and TCP)")
                         .arg(source.units.size())
                         .arg(source.units.size() == 1 ? "" : "s")
                         .arg(options.listen.toString())
                         .arg(options.oscPort));
    // A show file that does not exist yet starts an empty show, and this line says where the first
    // saved change will create it.
    if (source.emptyShow)
        servicelog::line(QStringLiteral("started with an empty show at %1 (no such file yet: the first change saved creates it)")
                             .arg(options.showPath));
    // The room starts last, once every front that listens to it is in place.
    room.start();
    const int status = QCoreApplication::exec();
    // Logged once the event loop has ended, just before its status is returned.
    servicelog::line(QStringLiteral("stopped"));
    return status;
}
