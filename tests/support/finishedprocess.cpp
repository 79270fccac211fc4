/*
 * Runs a program synchronously under the given environment and returns its exit code with both
 * output streams.
 */
#include "tests/support/finishedprocess.h"

#include <QProcess>

FinishedProcess runToEnd(const QString &program, const QStringList &arguments,
                         const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    FinishedProcess finished;
    // A process that fails to start, runs past 30 seconds or crashes leaves exitCode at -1 and
    // both outputs empty.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        return finished;
    finished.exitCode = process.exitCode();
    finished.standardOutput = process.readAllStandardOutput();
    finished.standardError = process.readAllStandardError();
    return finished;
}
