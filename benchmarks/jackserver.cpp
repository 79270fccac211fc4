#include "benchmarks/jackserver.h"

#include "benchmarks/endprocess.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QStringList>

#include <chrono>
#include <thread>

#include <signal.h>
#include <sys/prctl.h>

namespace {

bool jackAnswers()
{
    QProcess lsp;
    lsp.start(QStringLiteral("jack_lsp"), {});
    return lsp.waitForFinished(5000) && lsp.exitStatus() == QProcess::NormalExit && lsp.exitCode() == 0;
}

} // namespace

JackServer::JackServer()
{
    qputenv("JACK_DEFAULT_SERVER", "klv640-bench");
    qputenv("JACK_NO_START_SERVER", "1");
    // Its dummy backend reports each cycle that ends a few microseconds late; nothing to keep.
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.setStandardErrorFile(QProcess::nullDevice());
    // Gone with the benchmark, however it ends.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

JackServer::~JackServer() { endProcess(m_process); }

bool JackServer::start(int limitMs)
{
    if (jackAnswers())
        return false;
    const int waitUs = PeriodFrames * 1000000 / SampleRate;
    m_process.start(QStringLiteral("jackd"),
                    {QStringLiteral("--no-realtime"), QStringLiteral("-n"), QStringLiteral("klv640-bench"),
                     QStringLiteral("-d"), QStringLiteral("dummy"), QStringLiteral("-r"), QString::number(SampleRate),
                     QStringLiteral("-p"), QString::number(PeriodFrames), QStringLiteral("-w"), QString::number(waitUs)});
    if (!m_process.waitForStarted(limitMs))
        return false;
    const QDeadlineTimer deadline(limitMs);
    while (!jackAnswers()) {
        if (deadline.hasExpired() || m_process.state() != QProcess::Running)
            return false;
        // Nothing tells when it is ready but its answering: asked again shortly.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}
