#pragma once

#include <QProcess>

// Ends a process the benchmark started: asked to end, then killed if it will not, and waited for,
// so that no server outlives the benchmark that needed it.
inline void endProcess(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(10000))
        process.kill();
    process.waitForFinished(10000);
}
