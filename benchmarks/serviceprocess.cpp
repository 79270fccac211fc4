/*
 * Runs the klv640d program as a child process on the given address and gathers its standard error
 * into a log. start and startShow go through launch, which starts the process and then processes
 * events until the log reports every unit connected. begin only starts the process and does not
 * wait for any unit.
 */
#include "benchmarks/serviceprocess.h"

#include "benchmarks/endprocess.h"

#include "benchmarks/procvalue.h"
#include "benchmarks/runevents.h"

ServiceProcess::ServiceProcess(const std::string &address)
    : m_address(address)
{
    // Log text arrives only while events are processed, so launch's wait is what lets it count the
    // lines it looks for.
    QObject::connect(&m_process, &QProcess::readyReadStandardError, [this] { m_log += m_process.readAllStandardError(); });
}

ServiceProcess::~ServiceProcess() { endProcess(m_process); }

QStringList ServiceProcess::withUnits(const QStringList &units, const QStringList &switches)
{
    QStringList arguments = switches;
    // Each unit becomes its own pair after the switches: units {a, b} with switches {--x} give
    // "--x -H a -H b".
    for (const QString &unit : units)
        arguments << QStringLiteral("-H") << unit;
    return arguments;
}

bool ServiceProcess::start(const QStringList &units, int limitMs, const QStringList &switches)
{
    return launch(withUnits(units, switches), units.size(), limitMs);
}

bool ServiceProcess::begin(const QStringList &units, const QStringList &switches)
{
    // Long enough for the system to start a process on one busy processor.
    constexpr int StartedLimitMs = 10000;
    return startProcess(withUnits(units, switches), StartedLimitMs);
}

bool ServiceProcess::startShow(const QString &showPath, int unitCount, int limitMs)
{
    return launch({QStringLiteral("--show"), showPath}, unitCount, limitMs);
}

bool ServiceProcess::startProcess(const QStringList &arguments, int limitMs)
{
    // The listen address always comes before the caller's arguments.
    m_process.start(QStringLiteral(KLV_DAEMON_PROGRAM),
                    QStringList{QStringLiteral("--listen"), QString::fromStdString(m_address)} + arguments);
    return m_process.waitForStarted(limitMs);
}

// The wait also stops if the process exits, and then the result is false because it is no longer
// running; with unitCount 0 it succeeds at once.
bool ServiceProcess::launch(const QStringList &arguments, qsizetype unitCount, int limitMs)
{
    if (!startProcess(arguments, limitMs))
        return false;
    // One line "NAME: connected" for each unit once its state is read.
    return runEventsUntil([&] { return m_log.count(": connected\n") >= unitCount || m_process.state() != QProcess::Running; },
                          limitMs)
           && m_process.state() == QProcess::Running;
}

double ServiceProcess::residentMiB() const
{
    // VmRSS is counted in kB, so 51200 kB gives 50 MiB.
    const QByteArray status = QByteArray("/proc/") + QByteArray::number(m_process.processId()) + "/status";
    // "12345 kB"
    return procValue(status.constData(), "VmRSS").section(u' ', 0, 0).toDouble() / 1024.0;
}
