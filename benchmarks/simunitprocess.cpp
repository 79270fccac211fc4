/*
 * Runs the klv640-sim program on an address and a fixed port. After start, the program's standard
 * error is read as a log. readLog splits that log into whole lines, and takeLine turns each line
 * into counts and channel levels. waitForUpdates blocks in waitForReadyRead, and readLog runs from
 * inside that wait, so the counts rise while it waits.
 */
#include "benchmarks/simunitprocess.h"

#include <QDeadlineTimer>
#include <QRegularExpression>

namespace {

constexpr int StartLimitMs = 10000;

} // namespace

SimUnitProcess::SimUnitProcess(const QString &address)
    : m_address(address)
{
    QObject::connect(&m_process, &QProcess::readyReadStandardError, [this] { readLog(); });
}

SimUnitProcess::~SimUnitProcess()
{
    // If the process was never started or has already exited, there is nothing to end.
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    // The process is asked to terminate first and is killed only if it has not finished within the
    // limit; the last wait lets the kill take effect.
    if (!m_process.waitForFinished(StartLimitMs))
        m_process.kill();
    m_process.waitForFinished(StartLimitMs);
}

bool SimUnitProcess::start(const QStringList &switches)
{
    const QString where = QStringLiteral("%1:%2").arg(m_address).arg(Port);
    m_process.start(QStringLiteral(KLV_SIM_PROGRAM), QStringList{QStringLiteral("--listen"), where} + switches);
    if (!m_process.waitForStarted(StartLimitMs))
        return false;
    const QByteArray ready = "listening on " + where.toLatin1();
    QByteArray output;
    // Output is collected across reads, because the ready line may arrive split over several
    // chunks.
    while (!output.contains(ready)) {
        if (!m_process.waitForReadyRead(StartLimitMs))
            return false;
        output += m_process.readAllStandardOutput();
    }
    // From now on waitForReadyRead() waits for the log.
    m_process.setReadChannel(QProcess::StandardError);
    return true;
}

bool SimUnitProcess::waitForUpdates(int count, int limitMs)
{
    const QDeadlineTimer deadline(limitMs);
    while (m_updates < count) {
        // The log is taken in by readLog(), which the process's signal runs from inside the wait.
        if (deadline.hasExpired() || !m_process.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            return false;
    }
    return true;
}

void SimUnitProcess::readLog()
{
    // Bytes after the last newline stay in m_partialLine until the rest of their line arrives.
    m_partialLine += m_process.readAllStandardError();
    qsizetype end = 0;
    while ((end = m_partialLine.indexOf('\n')) >= 0) {
        takeLine(m_partialLine.first(end));
        // Removing end + 1 bytes drops the newline as well.
        m_partialLine.remove(0, end + 1);
    }
}

void SimUnitProcess::takeLine(const QByteArray &line)
{
    static const QRegularExpression levelSet(QStringLiteral(": channel (\\d) to (\\d+)"));
    // Update lines are checked first, so such a line never counts as a level command.
    if (line.contains("update received:")) {
        ++m_updates;
        m_lastSummary = line;
        return;
    }
    const QRegularExpressionMatch level = levelSet.match(QString::fromLatin1(line));
    if (!level.hasMatch())
        return;
    ++m_levelCommands;
    // The line ": channel 3 to 20" sets index 2, which level(3) then reports as 20.
    m_levels.at(level.captured(1).toUInt() - 1) = level.captured(2).toInt();
}
