/*
 * Handles the window program's command line before any window exists. readCommandLine builds a
 * short-lived core application to get the arguments. parseCommandLine turns them into a
 * CommandLine outcome with optional host and port text. reportCommandLine prints help, the version
 * or the error and returns the exit status. applyCommandLine copies host and port into the
 * window's boxes.
 */
#include "app/commandline.h"

#include "app/controllerwindow.h"
#include "cmdline/standardoptions.h"
#include "link/unitaddress.h"
#include "version/programversion.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLineEdit>

#include <cstdio>

namespace {

constexpr int WrongCommandLine = 2;

const QString Description = QStringLiteral(
    "The KLV640 Mixer Ethernet Controller: reads and sets the six levels of a KLV640 mixer unit,\n"
    "switches it between Remote and Local control and sends it update files, over TCP port 10001\n"
    "(or the port --host gives: a service's unit port for it, say).\n"
    "\n"
    "The window opens with its IP address box holding 0.0.0.0 and its port box 10001 (or what\n"
    "--host gives). Nothing is connected or sent until the operator presses Connect.\n"
    "\n"
    "Exit status: 0 after the window is closed, 2 for a wrong command line.");

void printTo(std::FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    // Flushed at once so the text is written before the caller goes on to exit.
    std::fflush(stream);
}

} // namespace

CommandLine parseCommandLine(const QStringList &arguments)
{
    CommandLine result;
    QCommandLineParser parser;
    parser.setApplicationDescription(Description);
    // Qt's own options (-platform, -style and the like) are not taken here.
    const cmdline::StandardOptions standard = cmdline::addStandardOptions(parser);
    const QCommandLineOption host(QStringLiteral("host"),
                                  QStringLiteral("Fill the IP address box with HOST at start-up (a name, an IPv4 "
                                                 "address, or an IPv6 address, bare or in brackets), and the port box "
                                                 "with PORT (1 to 65535; with a port an IPv6 address goes in brackets: "
                                                 "[::1]:10101). Nothing is connected by it."),
                                  QStringLiteral("HOST[:PORT]"));
    parser.addOption(host);

    const auto invalid = [&result](const QString &why) {
        result.outcome = CommandLine::Outcome::Invalid;
        result.text = why;
        // Returns a copy of result with Invalid and the message set, so each check below can
        // return it directly.
        return result;
    };

    // Parsing fails on an unknown option or a missing option value; the message comes from the
    // shared helper.
    if (!parser.parse(arguments))
        return invalid(cmdline::parseError(parser, arguments));
    // Help is checked before version and before --host is validated, so --help shows help even
    // alongside a bad --host.
    if (parser.isSet(standard.help)) {
        result.outcome = CommandLine::Outcome::ShowHelp;
        result.text = parser.helpText();
        return result;
    }
    if (parser.isSet(standard.version)) {
        result.outcome = CommandLine::Outcome::ShowVersion;
        result.text = QStringLiteral("klv640 %1\n").arg(QString::fromLatin1(ProgramVersion));
        return result;
    }
    if (!parser.positionalArguments().isEmpty())
        return invalid(QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().first()));
    // values() lists every occurrence, so a second --host is refused rather than one of them being
    // used.
    if (parser.values(host).size() > 1)
        return invalid(QStringLiteral("--host is given more than once"));
    if (parser.isSet(host)) {
        const QString text = parser.value(host).trimmed();
        if (text.isEmpty())
            return invalid(QStringLiteral("--host wants an address, for instance 192.168.1.20"));
        const std::optional<UnitAddress> address = UnitAddress::parse(text);
        if (!address)
            return invalid(QStringLiteral("--host wants HOST, HOST:PORT, [IPV6] or [IPV6]:PORT with PORT from 1 to "
                                          "65535, not %1")
                               .arg(text));
        result.host = address->host;
        // A bare IPv6 address is all host; a port is only what follows the one colon or the bracket.
        const bool portGiven = text.startsWith(u'[') ? text.contains(QStringLiteral("]:")) : text.count(u':') == 1;
        if (portGiven)
            result.port = QString::number(address->port);
    }
    return result;
}

int reportCommandLine(const CommandLine &commandLine)
{
    switch (commandLine.outcome) {
    case CommandLine::Outcome::Run:
        return 0;
    case CommandLine::Outcome::ShowHelp:
    case CommandLine::Outcome::ShowVersion:
        printTo(stdout, commandLine.text);
        return 0;
    case CommandLine::Outcome::Invalid:
        // One line, so that a launcher's log shows the whole complaint.
        printTo(stderr, QStringLiteral("klv640: %1 (klv640 --help lists the options)\n")
                            .arg(QString(commandLine.text).replace(u'\n', u' ')));
        return WrongCommandLine;
    }
    // Reached only for an outcome value outside the enum, which is reported as a wrong command
    // line.
    return WrongCommandLine;
}

CommandLine readCommandLine(int argc, char *argv[])
{
    // A core application only for as long as the parser needs one (it names the program in the
    // help text); the window's application comes after it.
    const QCoreApplication arguments(argc, argv);
    // QCoreApplication::arguments() reads from the instance above, so this call must come while it
    // still exists.
    return parseCommandLine(QCoreApplication::arguments());
}

void applyCommandLine(const CommandLine &commandLine, ControllerWindow &window)
{
    if (!commandLine.host.isEmpty())
        window.txtHost->setText(commandLine.host);
    if (!commandLine.port.isEmpty())
        window.portField->setText(commandLine.port);
}
