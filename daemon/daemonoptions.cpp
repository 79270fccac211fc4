/*
 * Reads klv640d's command line into DaemonOptions and refuses it, with a one-line reason, at the
 * first setting that is out of range or out of place. It also holds the two checks the running
 * service reuses: whether a text can serve as an MQTT topic base, and whether an OSC sender is let
 * in. parseDaemonCommandLine declares every option, answers --version before --help, then fills
 * the options in a fixed order so that a later check can rely on an earlier one; the --osc-allow
 * list, for instance, is read before --listen is judged. MQTT settings are read only when --mqtt
 * is given, and without it every other MQTT option is refused.
 */
#include "daemon/daemonoptions.h"

#include "cmdline/standardoptions.h"
#include "http/servicenames.h"
#include "link/unitaddress.h"
#include "midi/format/midimapjson.h"
#include "mqtt/brokeraddress.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace {

// The help text's description; it states the rules enforced here and at run time, such as --listen
// beyond loopback needing --osc-allow, and the exit statuses 2, 3 and 4.
const QString Description = QStringLiteral(
    "The KLV640 show-control service: keeps every unit of a show (or the units given) connected,\n"
    "asks each for its state every poll, reconnects a lost unit with a growing delay, and opens\n"
    "them to show control over OSC (UDP and TCP), to a web remote for any browser (the page at\n"
    "/ on the HTTP port) and to monitoring over HTTP (/metrics in the Prometheus text format,\n"
    "/api/units).\n"
    "\n"
    "With --unit-ports, each unit is also offered on a TCP port of its own that speaks the unit's\n"
    "protocol, so that the window, klv640ctl and other controllers share the unit through the\n"
    "service instead of taking it from each other.\n"
    "\n"
    "Every port listens on 127.0.0.1 unless --listen names another address; then OSC and the\n"
    "unit ports are taken only from the --osc-allow subnets (neither has authentication, so\n"
    "--listen beyond loopback without --osc-allow is refused), and HTTP requests and web remote connections that change\n"
    "something need the operator token of --token-file (a file only its owner may read; the\n"
    "web remote asks for it on its page). Without a token file, changes are taken while every\n"
    "port listens on loopback, and refused once it listens beyond. HTTP answers only requests\n"
    "for its own names (the --listen address, localhost on loopback, --http-host), and takes a\n"
    "change only as JSON and not from a page of another site.\n"
    "\n"
    "A show file that is not there yet, in a folder the service may write, is an empty show (no\n"
    "units, no scenes), created by the first change saved to it (klv640ctl scene store, the\n"
    "window's Scenes window); the service takes its units at its next start.\n"
    "\n"
    "One log line per event on standard error. SIGTERM and SIGINT end it cleanly (exit 0).\n"
    "Exit status: 2 for a wrong command line or a setting that is refused, 3 when a port cannot\n"
    "be opened, 4 when the show file or a --hosts file cannot be read or is not valid.");

} // namespace

bool usableTopicBase(const QString &topic)
{
    // "klv640/stage" is usable; "klv640/", "/klv640" and "klv640//stage" are not, the last for its
    // empty level between the slashes.
    if (topic.isEmpty() || topic.size() > 200 || topic.startsWith(u'/') || topic.endsWith(u'/')
        || topic.contains(QStringLiteral("//")))
        return false;
    // Each character must lie strictly between space and DEL, so a space, a control character or
    // any non-ASCII letter refuses the topic, as do the MQTT wildcards + and #.
    return std::all_of(topic.cbegin(), topic.cend(),
                       [](QChar c) { return c.unicode() > ' ' && c.unicode() < 0x7f && c != u'+' && c != u'#'; });
}

bool oscAllowed(const DaemonOptions &options, const QHostAddress &sender)
{
    // Loopback senders pass without any --osc-allow entry, so controllers on the same machine
    // always get in.
    if (sender.isLoopback())
        return true;
    for (const auto &subnet : options.oscAllow) {
        // Subnets are tried in the order given, and the first match lets the sender in.
        if (sender.isInSubnet(subnet))
            return true;
    }
    return false;
}

DaemonCommandLine parseDaemonCommandLine(const QStringList &arguments)
{
    DaemonCommandLine result;
    // Each refusal marks the result Invalid with its reason and returns a copy of it; options
    // filled before the refusal come back too, but the outcome says not to run.
    const auto invalid = [&result](const QString &why) {
        result.outcome = DaemonCommandLine::Outcome::Invalid;
        result.text = why;
        return result;
    };
    QCommandLineParser parser;
    parser.setApplicationDescription(Description);
    // The standard help and version options are added beside the service's own, and their values
    // are read through the returned handles.
    const cmdline::StandardOptions standard = cmdline::addStandardOptions(parser);
    const QCommandLineOption show{QStringLiteral("show"), QStringLiteral("The show file: its units, scenes and cues."),
                                  QStringLiteral("FILE")};
    // -H and --host are one option, so their values are read together below.
    const QCommandLineOption host{{QStringLiteral("H"), QStringLiteral("host")},
                                  QStringLiteral("A unit at HOST[:PORT] (port 10001 by default), instead of a show. "
                                                 "May be given many times."),
                                  QStringLiteral("HOST[:PORT]")};
    const QCommandLineOption hosts{QStringLiteral("hosts"),
                                   QStringLiteral("Units listed in FILE, one HOST[:PORT] a line, # starts a comment."),
                                   QStringLiteral("FILE")};
    const QCommandLineOption poll{QStringLiteral("poll"),
                                  QStringLiteral("Ask every unit for its state every SECONDS (default 5)."),
                                  QStringLiteral("SECONDS")};
    const QCommandLineOption timeout{QStringLiteral("timeout"),
                                     QStringLiteral("How long a unit may take to connect or to reply (default 2000)."),
                                     QStringLiteral("MS")};
    const QCommandLineOption oscPort{QStringLiteral("osc-port"),
                                     QStringLiteral("The OSC port, UDP and TCP (default 9640)."), QStringLiteral("PORT")};
    const QCommandLineOption framing{QStringLiteral("osc-tcp-framing"),
                                     QStringLiteral("Frame every OSC TCP connection so, instead of by its first byte."),
                                     QStringLiteral("slip|length")};
    const QCommandLineOption httpPort{QStringLiteral("http-port"),
                                      QStringLiteral("The HTTP port (default 8640)."), QStringLiteral("PORT")};
    const QCommandLineOption listen{QStringLiteral("listen"),
                                    QStringLiteral("Listen on ADDRESS instead of 127.0.0.1 (0.0.0.0: every address)."),
                                    QStringLiteral("ADDRESS")};
    const QCommandLineOption oscAllow{QStringLiteral("osc-allow"),
                                      QStringLiteral("Take OSC from this subnet too (ADDRESS/BITS). May be given many "
                                                     "times."),
                                      QStringLiteral("CIDR")};
    const QCommandLineOption tokenFile{QStringLiteral("token-file"),
                                       QStringLiteral("The operator token, for HTTP requests that change something."),
                                       QStringLiteral("FILE")};
    const QCommandLineOption httpHost{QStringLiteral("http-host"),
                                      QStringLiteral("A name of this machine that browsers and clients use to reach HTTP "
                                                     "(Host), beyond the --listen address. May be given many times."),
                                      QStringLiteral("NAME")};
    const QCommandLineOption unitPorts{QStringLiteral("unit-ports"),
                                       QStringLiteral("Offer each unit to other controllers (the window, klv640ctl) on a "
                                                      "TCP port that speaks the unit's own protocol: BASE for the first "
                                                      "unit, BASE+1 for the next, in show order (a unit of the show may "
                                                      "name its own with \"unitPort\")."),
                                       QStringLiteral("BASE")};
    const QCommandLineOption mqtt{QStringLiteral("mqtt"),
                                  QStringLiteral("Publish the room on the MQTT broker at URL (mqtt://HOST[:PORT], port "
                                                 "1883; mqtts://HOST[:PORT], port 8883, TLS) and announce it to home and "
                                                 "building automation (Home Assistant's discovery)."),
                                  QStringLiteral("URL")};
    const QCommandLineOption mqttCa{QStringLiteral("mqtt-ca"),
                                    QStringLiteral("With mqtts: the certificates (PEM) the broker's is checked against "
                                                   "(default: the system's)."),
                                    QStringLiteral("FILE")};
    const QCommandLineOption mqttUser{QStringLiteral("mqtt-user"), QStringLiteral("The user name on the broker."),
                                      QStringLiteral("NAME")};
    const QCommandLineOption mqttPasswordFile{QStringLiteral("mqtt-password-file"),
                                              QStringLiteral("The password of --mqtt-user, read from FILE (one line; "
                                                             "a file only its owner may read)."),
                                              QStringLiteral("FILE")};
    const QCommandLineOption mqttBase{QStringLiteral("mqtt-base"),
                                      QStringLiteral("Every topic of the service below TOPIC (default klv640/ and this "
                                                     "machine's host name)."),
                                      QStringLiteral("TOPIC")};
    const QCommandLineOption mqttDiscovery{QStringLiteral("mqtt-discovery-prefix"),
                                           QStringLiteral("Home Assistant's discovery prefix (default homeassistant)."),
                                           QStringLiteral("PREFIX")};
    const QCommandLineOption mqttKeepalive{QStringLiteral("mqtt-keepalive"),
                                           QStringLiteral("Keepalive with the broker (5 to 3600, default 30): the broker "
                                                          "publishes the service's last will (offline) once it has not "
                                                          "heard from it for one and a half times this."),
                                           QStringLiteral("SECONDS")};
    const QCommandLineOption mqttCommands{QStringLiteral("mqtt-commands"),
                                          QStringLiteral("Take commands from the .../set topics (levels, modes, scenes); "
                                                         "without it the service only publishes.")};
    const QCommandLineOption mcu{QStringLiteral("mcu"),
                                 QStringLiteral("Show the room on a Mackie Control surface whose MIDI input and output "
                                                "port names hold PATTERN (letters in either case); the surface is "
                                                "looked for every second, and taken again after it goes."),
                                 QStringLiteral("PATTERN")};
    const QCommandLineOption midiApi{QStringLiteral("midi-api"),
                                     QStringLiteral("The MIDI system the surface and the show's MIDI controllers are "
                                                    "on (default alsa)."),
                                     QStringLiteral("alsa|jack")};
    // Only options added here are known to the parser; parse fails on any other option, and that
    // refusal comes from cmdline::parseError.
    parser.addOptions({show, host, hosts, poll, timeout, oscPort, framing, httpPort, unitPorts, listen, oscAllow,
                       tokenFile, httpHost, mqtt, mqttCa, mqttUser, mqttPasswordFile, mqttBase, mqttDiscovery,
                       mqttKeepalive, mqttCommands, mcu, midiApi});
    if (!parser.parse(arguments))
        return invalid(cmdline::parseError(parser, arguments));
    // --version wins over --help when both are given, and neither one checks the rest of the
    // command line.
    if (parser.isSet(standard.version)) {
        result.outcome = DaemonCommandLine::Outcome::ShowText;
        result.text = QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationName(), QCoreApplication::applicationVersion());
        return result;
    }
    if (parser.isSet(standard.help)) {
        result.outcome = DaemonCommandLine::Outcome::ShowText;
        result.text = parser.helpText();
        return result;
    }
    // Only the first stray argument is named in the refusal.
    if (!parser.positionalArguments().isEmpty())
        return invalid(QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().first()));

    DaemonOptions &options = result.options;
    options.showPath = parser.value(show);
    options.hosts = parser.values(host);
    options.hostFiles = parser.values(hosts);
    // Exactly one source of units is allowed, and the test refuses when both sides agree. No show
    // and no hosts makes both sides true; a show with -H or --hosts makes both false. -H and
    // --hosts may be combined.
    if (options.showPath.isEmpty() == (options.hosts.isEmpty() && options.hostFiles.isEmpty()))
        return invalid(options.showPath.isEmpty() ? QStringLiteral("no units: give --show FILE, or -H HOST or --hosts FILE")
                                                  : QStringLiteral("--show and -H or --hosts do not go together"));
    if (parser.isSet(poll)) {
        bool ok = false;
        // The seconds are rounded to whole milliseconds: --poll 0.25 gives 250 ms and --poll 0.1
        // gives 100 ms.
        const double seconds = parser.value(poll).toDouble(&ok);
        // isfinite is needed because NaN would pass both range comparisons; it also refuses
        // infinity.
        if (!ok || !std::isfinite(seconds) || seconds < 0.1 || seconds > 3600)
            return invalid(QStringLiteral("--poll wants seconds from 0.1 to 3600"));
        options.keeping.poll = std::chrono::milliseconds(std::llround(seconds * 1000));
    }
    if (parser.isSet(timeout)) {
        bool ok = false;
        const int ms = parser.value(timeout).toInt(&ok);
        // Without --timeout, whatever value options.keeping already holds stays.
        if (!ok || ms < 1 || ms > 600000)
            return invalid(QStringLiteral("--timeout wants milliseconds from 1 to 600000"));
        options.keeping.timeout = std::chrono::milliseconds(ms);
    }
    // One loop checks both ports. The option's first name, such as "osc-port", goes into the
    // refusal, and an unset option keeps its default of 9640 or 8640.
    for (const auto &[option, port] : {std::pair{&oscPort, &options.oscPort}, std::pair{&httpPort, &options.httpPort}}) {
        if (!parser.isSet(*option))
            continue;
        const std::optional<quint16> given = portOf(parser.value(*option));
        if (!given)
            return invalid(QStringLiteral("--%1 wants a port from 1 to 65535").arg(option->names().first()));
        *port = *given;
    }
    if (parser.isSet(unitPorts)) {
        // The base is stored as given; without --unit-ports it stays empty.
        options.unitPortBase = portOf(parser.value(unitPorts));
        if (!options.unitPortBase)
            return invalid(QStringLiteral("--unit-ports wants a port from 1 to 65535"));
    }
    // Without --osc-tcp-framing, ByFirstByte stays, and each TCP connection is framed by its first
    // byte.
    if (parser.isSet(framing)) {
        const QString value = parser.value(framing);
        if (value == QStringLiteral("slip"))
            options.tcpFraming = TcpFraming::Slip;
        else if (value == QStringLiteral("length"))
            options.tcpFraming = TcpFraming::Length;
        else
            return invalid(QStringLiteral("--osc-tcp-framing wants slip or length, not %1").arg(value));
    }
    if (parser.isSet(listen)) {
        // setAddress takes a literal address only, so a host name such as localhost is refused
        // here.
        if (!options.listen.setAddress(parser.value(listen)))
            return invalid(QStringLiteral("--listen wants an address, not %1").arg(parser.value(listen)));
    }
    for (const QString &cidr : parser.values(oscAllow)) {
        const QPair<QHostAddress, int> subnet = QHostAddress::parseSubnet(cidr);
        // parseSubnet gives a negative prefix length for text it cannot read as ADDRESS/BITS.
        if (subnet.second < 0)
            return invalid(QStringLiteral("--osc-allow wants ADDRESS/BITS, not %1").arg(cidr));
        options.oscAllow.append(subnet);
    }
    if (!options.listen.isLoopback() && options.oscAllow.isEmpty())
        return invalid(QStringLiteral("--listen %1 opens OSC, which has no authentication, beyond this machine: name "
                                      "the senders it may take with --osc-allow CIDR")
                           .arg(options.listen.toString()));
    // The token file is only named here; main reads it at start.
    options.tokenFile = parser.value(tokenFile);
    for (const QString &name : parser.values(httpHost)) {
        // ServiceNames::isName decides what counts as a name; by the refusal's wording, a text
        // with a port does not.
        if (!ServiceNames::isName(name))
            return invalid(QStringLiteral("--http-host wants a host name or an address without a port, not %1").arg(name));
        options.httpHosts.append(name);
    }
    if (parser.isSet(mcu)) {
        options.mcuPattern = parser.value(mcu);
        // A pattern made only of spaces is empty once trimmed and is refused.
        if (options.mcuPattern.trimmed().isEmpty())
            return invalid(QStringLiteral("--mcu wants a part of the surface's MIDI port names"));
        // The limit counts UTF-8 bytes, not characters, so a pattern of non-ASCII letters reaches
        // it sooner.
        if (static_cast<std::size_t>(options.mcuPattern.toUtf8().size()) > midi::MostPortPatternBytes)
            return invalid(QStringLiteral("--mcu wants at most %1 bytes").arg(midi::MostPortPatternBytes));
    }
    if (parser.isSet(midiApi)) {
        const QString api = parser.value(midiApi);
        if (api != QStringLiteral("alsa") && api != QStringLiteral("jack"))
            return invalid(QStringLiteral("--midi-api wants alsa or jack, not %1").arg(api));
        // Any value that reaches this line and is not jack is alsa, which is also the default.
        options.midiJack = api == QStringLiteral("jack");
    }

    options.mqttUrl = parser.value(mqtt);
    if (options.mqttUrl.isEmpty()) {
        // Without a broker, each MQTT-only option is refused under its own name, and parsing ends
        // here with the MQTT fields left at their defaults.
        for (const QCommandLineOption *option :
             {&mqttCa, &mqttUser, &mqttPasswordFile, &mqttBase, &mqttDiscovery, &mqttKeepalive, &mqttCommands}) {
            if (parser.isSet(*option))
                return invalid(QStringLiteral("--%1 goes with --mqtt URL").arg(option->names().first()));
        }
        return result;
    }
    QString why;
    // The URL is checked only here; main parses it again and dereferences the result, relying on
    // this check having passed.
    const std::optional<BrokerAddress> broker = BrokerAddress::parse(options.mqttUrl, &why);
    if (!broker)
        return invalid(QStringLiteral("--mqtt %1: %2").arg(options.mqttUrl, why));
    options.mqttCaFile = parser.value(mqttCa);
    if (!options.mqttCaFile.isEmpty() && !broker->tls)
        return invalid(QStringLiteral("--mqtt-ca goes with an mqtts:// broker"));
    options.mqttUser = parser.value(mqttUser);
    options.mqttPasswordFile = parser.value(mqttPasswordFile);
    // A password file without a user name is refused, while a user name alone is allowed.
    if (!options.mqttPasswordFile.isEmpty() && options.mqttUser.isEmpty())
        return invalid(QStringLiteral("--mqtt-password-file goes with --mqtt-user NAME"));
    // Both topic options get the same check; an unset one keeps its default, which is empty for
    // the base and homeassistant for discovery.
    for (const auto &[option, topic] : {std::pair{&mqttBase, &options.mqttBase},
                                        std::pair{&mqttDiscovery, &options.mqttDiscoveryPrefix}}) {
        if (!parser.isSet(*option))
            continue;
        *topic = parser.value(*option);
        if (!usableTopicBase(*topic))
            return invalid(QStringLiteral("--%1 wants a topic without + or #, not beginning or ending with /, not %2")
                               .arg(option->names().first(), *topic));
    }
    if (parser.isSet(mqttKeepalive)) {
        bool ok = false;
        // The value is stored before it is checked; a refusal still marks the whole result
        // Invalid.
        options.mqttKeepaliveSeconds = parser.value(mqttKeepalive).toInt(&ok);
        if (!ok || options.mqttKeepaliveSeconds < 5 || options.mqttKeepaliveSeconds > 3600)
            return invalid(QStringLiteral("--mqtt-keepalive wants seconds from 5 to 3600"));
    }
    // A plain switch: when it is present, commands are taken from the .../set topics.
    options.mqttCommands = parser.isSet(mqttCommands);
    return result;
}
