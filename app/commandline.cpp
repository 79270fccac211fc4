#include "app/commandline.h"

#include "app/controllerwindow.h"
#include "cmdline/standardoptions.h"
#include "version/programversion.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLineEdit>

#include <cstdio>

namespace {

constexpr int WrongCommandLine = 2;

const QString Description = QStringLiteral(
    "The KLV640 Mixer Ethernet Controller: reads and sets the six levels of a KLV640 mixer unit,\n"
    "switches it between Remote and Local control and sends it update files, over TCP port 10001.\n"
    "\n"
    "The window opens with its IP address box holding 0.0.0.0 (or the --host text). Nothing is\n"
    "connected or sent until the operator presses Connect.\n"
    "\n"
    "Exit status: 0 after the window is closed, 2 for a wrong command line.");

void printTo(std::FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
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
                                  QStringLiteral("Fill the IP address box with ADDRESS at start-up (a name, an IPv4 "
                                                 "address, or an IPv6 address, bare or in brackets). Nothing is "
                                                 "connected by it."),
                                  QStringLiteral("ADDRESS"));
    parser.addOption(host);

    const auto invalid = [&result](const QString &why) {
        result.outcome = CommandLine::Outcome::Invalid;
        result.text = why;
        return result;
    };

    if (!parser.parse(arguments))
        return invalid(cmdline::parseError(parser, arguments));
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
    if (parser.values(host).size() > 1)
        return invalid(QStringLiteral("--host is given more than once"));
    if (parser.isSet(host)) {
        result.host = parser.value(host).trimmed();
        if (result.host.isEmpty())
            return invalid(QStringLiteral("--host wants an address, for instance 192.168.1.20"));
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
    return WrongCommandLine;
}

CommandLine readCommandLine(int argc, char *argv[])
{
    // A core application only for as long as the parser needs one (it names the program in the
    // help text); the window's application comes after it.
    const QCoreApplication arguments(argc, argv);
    return parseCommandLine(QCoreApplication::arguments());
}

void applyCommandLine(const CommandLine &commandLine, ControllerWindow &window)
{
    if (!commandLine.host.isEmpty())
        window.txtHost->setText(commandLine.host);
}
