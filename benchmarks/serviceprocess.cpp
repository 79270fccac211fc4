#include "benchmarks/serviceprocess.h"

#include "benchmarks/procvalue.h"
#include "benchmarks/runevents.h"

ServiceProcess::ServiceProcess(const std::string &address)
    : m_address(address)
{
    QObject::connect(&m_process, &QProcess::readyReadStandardError, [this] { m_log += m_process.readAllStandardError(); });
}

ServiceProcess::~ServiceProcess()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(10000))
        m_process.kill();
    m_process.waitForFinished(10000);
}

bool ServiceProcess::start(const QStringList &units, int limitMs, const QStringList &switches)
{
    QStringList arguments = switches;
    for (const QString &unit : units)
        arguments << QStringLiteral("-H") << unit;
    return launch(arguments, units.size(), limitMs);
}

bool ServiceProcess::startShow(const QString &showPath, int unitCount, int limitMs)
{
    return launch({QStringLiteral("--show"), showPath}, unitCount, limitMs);
}

bool ServiceProcess::launch(const QStringList &arguments, qsizetype unitCount, int limitMs)
{
    m_process.start(QStringLiteral(KLV_DAEMON_PROGRAM),
                    QStringList{QStringLiteral("--listen"), QString::fromStdString(m_address)} + arguments);
    if (!m_process.waitForStarted(limitMs))
        return false;
    // One line "NAME: connected" for each unit once its state is read.
    return runEventsUntil([&] { return m_log.count(": connected\n") >= unitCount || m_process.state() != QProcess::Running; },
                          limitMs)
           && m_process.state() == QProcess::Running;
}

double ServiceProcess::residentMiB() const
{
    const QByteArray status = QByteArray("/proc/") + QByteArray::number(m_process.processId()) + "/status";
    // "12345 kB"
    return procValue(status.constData(), "VmRSS").section(u' ', 0, 0).toDouble() / 1024.0;
}
