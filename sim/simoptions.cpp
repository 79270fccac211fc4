/*
 * Turns the simulator's argument list into a SimCommandLine: an outcome, the options for the unit
 * and a text to print. parseSimCommandLine registers the standard switches and the simulator's own
 * with a QCommandLineParser. Help and version are settled first, then each switch's value is
 * checked in a fixed order and written into result.options. The first bad value ends the parse
 * with an Invalid outcome and a message naming the switch, and a switch that is not given leaves
 * its SimOptions default in place.
 */
#include "sim/simoptions.h"

#include "cmdline/standardoptions.h"
#include "sim/unit/unitlimits.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <optional>

namespace {

// Becomes part of the --help text; the exit statuses it lists are the ExitStatus values main
// returns, and the defaults written here and in the option texts below must be kept in step with
// SimOptions by hand.
const QString Description = QStringLiteral(
    "A simulated KLV640 mixer unit: the unit's side of the control protocol and the update\n"
    "transfer, for trying the controller without hardware.\n"
    "\n"
    "It keeps six levels and a control mode, answers \"dump\" with its state dump and level\n"
    "and mode commands with \"X\", and receives updates. One controller at a time; a new\n"
    "connection replaces the old one. Each exchange is logged as one line on standard error,\n"
    "CR and LF shown as \\r and \\n.\n"
    "\n"
    "Keys on standard input: p or Space works the front panel (the mode switches and the unit\n"
    "reports it to the controller), q quits. Ctrl+C or SIGTERM ends it cleanly.\n"
    "\n"
    "Exit status: 0 after a clean end, 2 for a wrong command line, 3 when it cannot listen\n"
    "(for instance because the port is taken).");

// The options are grouped so that one instance can be registered with the parser and later passed
// to isSet and value, since each lookup needs an option with the same names.
struct Switches
{
    // The port may be left out, or left empty after the colon; parseListen then keeps the default
    // port and changes only the address.
    QCommandLineOption listen{QStringLiteral("listen"),
                              QStringLiteral("Listen on ADDRESS:PORT (default 127.0.0.1:10001). An IPv6 address goes "
                                             "in brackets: [::1]:10001."),
                              QStringLiteral("ADDRESS:PORT")};
    // The count and range in this text and in the --levels error message are written out, while
    // parseLevels checks against sim::ChannelCount, sim::TopPosition and sim::OffPosition, so
    // changing those limits means changing both texts.
    QCommandLineOption levels{QStringLiteral("levels"),
                              QStringLiteral("Start levels of channels 1 to 6 (Input1 to Input5, Output) as fader "
                                             "positions 0 (+12 dB) to 52 (Off), separated by commas "
                                             "(default 12,18,24,30,36,6)."),
                              QStringLiteral("P1,...,P6")};
    QCommandLineOption mode{QStringLiteral("mode"), QStringLiteral("Start mode, remote or local (default remote)."),
                            QStringLiteral("remote|local")};
    // Read as a double, not through the whole-number table, and accepted only from 0.01 to 86400.
    QCommandLineOption panelEvery{QStringLiteral("panel-every"),
                                  QStringLiteral("Work the front panel every SECONDS seconds (fractions allowed): "
                                                 "the mode switches and the unit sends \"s=0\" or \"s=1\"."),
                                  QStringLiteral("SECONDS")};
    QCommandLineOption saveUpdate{QStringLiteral("save-update"),
                                  QStringLiteral("Write the records of each received update to FILE as Intel HEX, "
                                                 "lines ended by CR LF, replacing the file."),
                                  QStringLiteral("FILE")};
    QCommandLineOption updatePause{QStringLiteral("update-pause"),
                                   QStringLiteral("An update without an end-of-file record is over once no byte has "
                                                  "come for MS milliseconds (default 500)."),
                                   QStringLiteral("MS")};
    QCommandLineOption readRate{QStringLiteral("read-rate"),
                                QStringLiteral("Take the controller's bytes off the connection at no more than "
                                               "BYTES_PER_SECOND, as a slow unit does; what waits holds the "
                                               "controller back through TCP (default: as fast as they come)."),
                                QStringLiteral("BYTES_PER_SECOND")};
    QCommandLineOption receiveBuffer{QStringLiteral("receive-buffer"),
                                     QStringLiteral("Receive buffer of each connection in BYTES, as the system is "
                                                    "asked for it (Linux doubles it and keeps a least size; the "
                                                    "log shows what it gave)."),
                                     QStringLiteral("BYTES")};
    // The table in parseSimCommandLine refuses values below 88.
    QCommandLineOption segmentSize{QStringLiteral("segment-size"),
                                   QStringLiteral("Announce BYTES as the largest TCP segment the unit takes, as a "
                                                  "unit on Ethernet announces 1460 (default: the system's choice, "
                                                  "near 64 KiB on loopback, where a small receive buffer then "
                                                  "stalls the sender)."),
                                   QStringLiteral("BYTES")};
    // Unlike most numeric switches this one, --ack-delay and --accept-delay accept 0.
    QCommandLineOption pause{QStringLiteral("pause"),
                             QStringLiteral("Pause in milliseconds between two writes to the controller, so that "
                                            "each reply and each piece arrives on its own (default 30)."),
                             QStringLiteral("MS")};
    QCommandLineOption ackDelay{QStringLiteral("ack-delay"),
                                QStringLiteral("Fault: send each acknowledgement \"X\" MS milliseconds late."),
                                QStringLiteral("MS")};
    QCommandLineOption noAck{QStringLiteral("no-ack"),
                             QStringLiteral("Fault: take level and mode commands but never acknowledge them.")};
    QCommandLineOption ignoreEvery{QStringLiteral("ignore-every"),
                                   QStringLiteral("Fault: neither take nor answer every Nth command of a connection "
                                                  "(the dump command counts)."),
                                   QStringLiteral("N")};
    QCommandLineOption chunk{QStringLiteral("chunk"),
                             QStringLiteral("Fault: send every reply in pieces of N bytes, a pause between pieces."),
                             QStringLiteral("N")};
    QCommandLineOption join{QStringLiteral("join"),
                            QStringLiteral("Fault: hold each reply back and send it in one write with the next "
                                           "reply.")};
    QCommandLineOption closeAfter{QStringLiteral("close-after"),
                                  QStringLiteral("Fault: drop the connection after answering N commands (the dump "
                                                 "command counts)."),
                                  QStringLiteral("N")};
    QCommandLineOption closeAfterBytes{QStringLiteral("close-after-bytes"),
                                       QStringLiteral("Fault: drop the connection as soon as BYTES bytes of it have "
                                                      "been read (the dump command counts), as a unit that "
                                                      "restarts once it has an update."),
                                       QStringLiteral("BYTES")};
    QCommandLineOption acceptDelay{QStringLiteral("accept-delay"),
                                   QStringLiteral("Fault: take up a new connection only MS milliseconds after it "
                                                  "arrived; until then nothing is read or answered (the system "
                                                  "completes the TCP handshake at once)."),
                                   QStringLiteral("MS")};
    QCommandLineOption garbage{QStringLiteral("garbage"),
                               QStringLiteral("Fault: send 1 to 8 random bytes before each reply, as a write of "
                                              "their own that never begins with \"d\", \"s\" or \"X\".")};
    QCommandLineOption stallAfter{QStringLiteral("stall-after"),
                                  QStringLiteral("Fault: stop reading from a connection after its first BYTES bytes, "
                                                 "with small receive buffers, so that what the controller sends "
                                                 "next is never taken (an update that never completes)."),
                                  QStringLiteral("BYTES")};
    QCommandLineOption quiet{QStringLiteral("quiet"), QStringLiteral("Log nothing on standard error.")};
};

// A whole number from `least` up; nullopt when the text is anything else.
std::optional<int> wholeNumber(const QString &text, int least)
{
    // Without the ok check, text that toInt cannot read would come back as 0 and pass any least of
    // 0 or below; for instance, ("x", 0) gives nullopt and ("0", 1) gives nullopt.
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < least)
        return std::nullopt;
    return value;
}

// Three forms are told apart: a bracketed host with an optional ":port", text with exactly one
// colon split into host and port, and anything else taken whole as the host, so a bare ::1 parses
// as an address with the default port.
bool parseListen(const QString &text, SimOptions &options)
{
    QString host = text;
    QString port;
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        // Anything but a colon right after the closing bracket is refused; for instance, "[::1]x"
        // fails, while "[::1]" passes with no port.
        if (close < 0 || (close + 1 < text.size() && text[close + 1] != u':'))
            return false;
        host = text.mid(1, close - 1);
        // Skips the "]:" pair; when the text ends at or just after the bracket, the port is empty
        // and the default stays.
        port = text.mid(close + 2);
    } else if (text.count(u':') == 1) {
        host = text.section(u':', 0, 0);
        port = text.section(u':', 1);
    }
    QHostAddress address;
    // QHostAddress parses only numeric addresses, so a host name such as localhost is refused
    // here.
    if (!address.setAddress(host))
        return false;
    if (!port.isEmpty()) {
        const std::optional<int> number = wholeNumber(port, 1);
        if (!number || *number > 65535)
            return false;
        // The port is written only after both the address and the port have passed, so a false
        // return leaves options unchanged.
        options.port = static_cast<quint16>(*number);
    }
    options.address = address;
    return true;
}

bool parseLevels(const QString &text, SimOptions &options)
{
    // A wrong number of commas fails at once; for instance, five values or a trailing comma gives
    // the wrong count.
    const QStringList parts = text.split(u',');
    if (parts.size() != sim::ChannelCount)
        return false;
    for (int i = 0; i < sim::ChannelCount; ++i) {
        // Each part is trimmed, so "12, 18, 24, 30, 36, 6" parses the same as the form without
        // spaces.
        const std::optional<int> position = wholeNumber(parts[i].trimmed(), sim::TopPosition);
        if (!position || *position > sim::OffPosition)
            return false;
        options.levels[static_cast<std::size_t>(i)] = *position;
    }
    return true;
}

} // namespace

SimCommandLine parseSimCommandLine(const QStringList &arguments)
{
    SimCommandLine result;
    QCommandLineParser parser;
    parser.setApplicationDescription(Description);
    // The returned option objects are kept only so that help and version can be queried below.
    const cmdline::StandardOptions standard = cmdline::addStandardOptions(parser);
    const Switches switches;
    parser.addOptions({switches.listen, switches.levels, switches.mode, switches.panelEvery, switches.saveUpdate,
                       switches.updatePause, switches.readRate, switches.receiveBuffer,
                       switches.segmentSize, switches.pause, switches.ackDelay, switches.noAck, switches.ignoreEvery,
                       switches.chunk, switches.join, switches.closeAfter, switches.closeAfterBytes,
                       switches.acceptDelay, switches.garbage,
                       switches.stallAfter, switches.quiet});

    // Returns a copy of result with whatever options were filled in so far; the Invalid outcome
    // tells the caller not to use them.
    const auto invalid = [&result](const QString &why) {
        result.outcome = SimCommandLine::Outcome::Invalid;
        result.text = why;
        return result;
    };

    // Unknown switches and switches missing their value fail here, with a message built by
    // cmdline::parseError.
    if (!parser.parse(arguments))
        return invalid(cmdline::parseError(parser, arguments));
    // Help and version are checked before positional arguments and switch values, so "--help
    // --levels=x" still shows help; when both are given, help wins.
    if (parser.isSet(standard.help)) {
        result.outcome = SimCommandLine::Outcome::ShowHelp;
        result.text = parser.helpText();
        return result;
    }
    if (parser.isSet(standard.version)) {
        result.outcome = SimCommandLine::Outcome::ShowVersion;
        // Relies on the application name and version having been set on QCoreApplication before
        // the parse.
        result.text = QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationName(),
                                                     QCoreApplication::applicationVersion());
        return result;
    }
    // Only the first stray argument is named in the message.
    if (!parser.positionalArguments().isEmpty())
        return invalid(QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().first()));

    SimOptions &options = result.options;
    if (parser.isSet(switches.listen) && !parseListen(parser.value(switches.listen), options))
        return invalid(QStringLiteral("--listen wants ADDRESS:PORT, for instance 127.0.0.1:10001"));
    if (parser.isSet(switches.levels) && !parseLevels(parser.value(switches.levels), options))
        return invalid(QStringLiteral("--levels wants six positions 0 to 52 separated by commas"));
    if (parser.isSet(switches.mode)) {
        // Lower-cased first, so "Remote" and "LOCAL" are also accepted.
        const QString mode = parser.value(switches.mode).toLower();
        if (mode == QStringLiteral("remote"))
            options.mode = sim::ControlMode::Remote;
        else if (mode == QStringLiteral("local"))
            options.mode = sim::ControlMode::Local;
        else
            return invalid(QStringLiteral("--mode wants remote or local"));
    }
    if (parser.isSet(switches.panelEvery)) {
        bool ok = false;
        options.panelEverySeconds = parser.value(switches.panelEvery).toDouble(&ok);
        // The lower bound keeps the timer main builds at no less than 10 ms after multiplying by
        // 1000, and 86400 s is 86,400,000 ms, which still fits in an int.
        if (!ok || options.panelEverySeconds < 0.01 || options.panelEverySeconds > 86400)
            return invalid(QStringLiteral("--panel-every wants a number of seconds from 0.01 to 86400"));
    }
    // For an option that is not set, value gives an empty string, so no update file is named
    // unless the switch is given.
    options.saveUpdate = parser.value(switches.saveUpdate);
    options.quiet = parser.isSet(switches.quiet);
    options.faults.noAck = parser.isSet(switches.noAck);
    options.faults.join = parser.isSet(switches.join);
    options.faults.garbage = parser.isSet(switches.garbage);

    // Whole-number switches: the option, the least value it takes, and where it goes.
    const struct
    {
        // References tie each row to its switch and its field in result.options, so one loop can
        // check and store every whole-number switch; a new one needs a row below, a member in
        // Switches and an entry in addOptions.
        const QCommandLineOption &option;
        int least;
        int &target;
    } numbers[] = {
        {switches.updatePause, 1, options.updatePauseMs},
        {switches.readRate, 1, options.readRate},
        {switches.receiveBuffer, 1, options.receiveBufferSize},
        {switches.segmentSize, 88, options.segmentSize},
        {switches.pause, 0, options.writePauseMs},
        {switches.ackDelay, 0, options.faults.ackDelayMs},
        {switches.ignoreEvery, 1, options.faults.ignoreEveryNth},
        {switches.chunk, 1, options.faults.chunkSize},
        {switches.closeAfter, 1, options.faults.closeAfter},
        {switches.closeAfterBytes, 1, options.faults.closeAfterBytes},
        {switches.acceptDelay, 0, options.faults.acceptDelayMs},
        {switches.stallAfter, 1, options.faults.stallAfterBytes},
    };
    // Rows are checked in table order, and the first bad one is the one reported.
    for (const auto &number : numbers) {
        if (!parser.isSet(number.option))
            continue;
        const std::optional<int> value = wholeNumber(parser.value(number.option), number.least);
        if (!value)
            return invalid(QStringLiteral("--%1 wants a whole number from %2 up")
                               .arg(number.option.names().first())
                               .arg(number.least));
        // Writes through the reference straight into result.options.
        number.target = *value;
    }
    return result;
}
