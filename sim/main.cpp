// klv640-sim: the simulated mixer unit as a command-line program.
#include "console/quitsignals.h"
#include "sim/simoptions.h"
#include "sim/terminalkeys.h"
#include "sim/unit/simulatedunit.h"
#include "version/programversion.h"

#include <QCoreApplication>
#include <QTime>
#include <QTimer>

#include <csignal>
#include <cstdio>

namespace {

enum ExitStatus { CleanEnd = 0, WrongCommandLine = 2, CannotListen = 3 };

void printTo(std::FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

QString endpoint(const QHostAddress &address, quint16 port)
{
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(address.toString())
                             : address.toString();
    return QStringLiteral("%1:%2").arg(host).arg(port);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("klv640-sim"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(ProgramVersion));

    const SimCommandLine commandLine = parseSimCommandLine(QCoreApplication::arguments());
    switch (commandLine.outcome) {
    case SimCommandLine::Outcome::ShowHelp:
    case SimCommandLine::Outcome::ShowVersion:
        printTo(stdout, commandLine.text);
        return CleanEnd;
    case SimCommandLine::Outcome::Invalid:
        printTo(stderr, QStringLiteral("klv640-sim: %1\nTry klv640-sim --help.\n").arg(commandLine.text));
        return WrongCommandLine;
    case SimCommandLine::Outcome::Run:
        break;
    }
    const SimOptions &options = commandLine.options;

    // A controller that vanishes mid-write must not kill the unit (where the system has SIGPIPE).
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif

    sim::SimulatedUnit unit;
    unit.setLevels(options.levels);
    unit.setMode(options.mode);
    unit.setFaults(options.faults);
    unit.setWritePauseMs(options.writePauseMs);
    unit.setUpdatePauseMs(options.updatePauseMs);
    unit.setUpdateFile(options.saveUpdate);
    unit.setReadRate(options.readRate);
    unit.setReceiveBufferSize(options.receiveBufferSize);
    unit.setSegmentSize(options.segmentSize);
    const auto log = [&options](const QString &line) {
        if (options.quiet)
            return;
        const QString time = QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz"));
        printTo(stderr, QStringLiteral("%1 %2\n").arg(time, line));
    };
    QObject::connect(&unit, &sim::SimulatedUnit::logLine, log);

    const QString where = endpoint(options.address, options.port);
    if (!unit.listen(options.address, options.port)) {
        printTo(stderr, QStringLiteral("klv640-sim: cannot listen on %1: %2\n").arg(where, unit.errorString()));
        return CannotListen;
    }

    QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, &application, [&](int signalNumber) {
        log(QStringLiteral("ending on signal %1").arg(signalNumber));
        QCoreApplication::quit();
    });

    TerminalKeys keys;
    QObject::connect(&keys, &TerminalKeys::frontPanelPressed, &unit, &sim::SimulatedUnit::frontPanelToggle);
    QObject::connect(&keys, &TerminalKeys::quitPressed, &application, &QCoreApplication::quit);

    QTimer frontPanel;
    if (options.panelEverySeconds > 0) {
        QObject::connect(&frontPanel, &QTimer::timeout, &unit, &sim::SimulatedUnit::frontPanelToggle);
        frontPanel.start(static_cast<int>(options.panelEverySeconds * 1000));
    }

    printTo(stdout, QStringLiteral("klv640-sim: listening on %1\n").arg(where));
    if (keys.isInteractive())
        printTo(stdout, QStringLiteral("klv640-sim: press p or Space for the front panel, q or Ctrl+C to quit\n"));

    QCoreApplication::exec();
    unit.stop();
    return CleanEnd;
}
