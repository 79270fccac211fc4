/*
 * Runs klv640ctl as a child process and waits for it to end while the event loop keeps running,
 * gathering both output streams as they arrive. Each argument goes through withMovedAddresses
 * before the start; once the program has ended, both outputs go through withNamedAddresses. A
 * failed start or a timeout returns at once with exit code -1 and the outputs left unrenamed; a
 * crash keeps -1 but still renames them.
 */
#include "tests/ctl/ctlrun.h"

#include "tests/support/loopbackaddress.h"

#include <QJsonDocument>
#include <QProcess>
#include <QTest>

// Splits the output at each '\n' and skips empty pieces; a line that does not parse as a JSON
// object becomes an empty object rather than being dropped, so the count of lines still holds.
QList<QJsonObject> CtlRun::jsonLines() const
{
    QList<QJsonObject> objects;
    for (const QByteArray &line : standardOutput.split('\n')) {
        if (!line.isEmpty())
            objects.append(QJsonDocument::fromJson(line).object());
    }
    return objects;
}

QString ctlProgram() { return QStringLiteral(KLV_CTL_PROGRAM); }

CtlRun runCtl(const QStringList &arguments, int timeoutMs)
{
    QProcess process;
    CtlRun run;
    // Reading as data arrives keeps the pipes drained during the wait, so a chatty program cannot
    // stall on a full pipe.
    QObject::connect(&process, &QProcess::readyReadStandardOutput, [&] { run.standardOutput += process.readAllStandardOutput(); });
    QObject::connect(&process, &QProcess::readyReadStandardError, [&] { run.standardError += process.readAllStandardError(); });
    QStringList reaching;
    for (const QString &argument : arguments)
        reaching.append(withMovedAddresses(argument));
    process.start(ctlProgram(), reaching);
    if (!process.waitForStarted(5000))
        return run;
    // qWaitFor processes events while polling, unlike waitForFinished, which would block the fake
    // peers in this process.
    const bool ended = QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, timeoutMs);
    // Collects whatever arrived between the last readyRead and the process ending.
    run.standardOutput += process.readAllStandardOutput();
    run.standardError += process.readAllStandardError();
    // On a timeout the process is killed, and the run comes back with exit code -1 and whatever
    // output it had.
    if (!ended) {
        process.kill();
        process.waitForFinished(5000);
        return run;
    }
    // A crash leaves exitCode at -1; only a normal exit records the program's own code.
    if (process.exitStatus() == QProcess::NormalExit)
        run.exitCode = process.exitCode();
    run.standardOutput = withNamedAddresses(run.standardOutput);
    run.standardError = withNamedAddresses(run.standardError);
    return run;
}
