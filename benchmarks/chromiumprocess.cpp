/*
 * Starts a headless Chromium on a fresh temporary profile, reads its DevTools WebSocket address
 * from its standard error, and shuts it down with all its child processes when the object goes.
 * The constructor sends standard output to the null device and appends each chunk of standard
 * error to a log. start pumps events until a pattern in that log names the address. The destructor
 * ends the browser and then its descendants, so the profile directory, destroyed after the
 * destructor body, goes only once nothing writes to it.
 */
#include "benchmarks/chromiumprocess.h"

#include "benchmarks/descendants.h"
#include "benchmarks/runevents.h"

#include <QFileInfo>
#include <QRegularExpression>

ChromiumProcess::ChromiumProcess()
{
    m_process.setStandardOutputFile(QProcess::nullDevice());
    QObject::connect(&m_process, &QProcess::readyReadStandardError, [this] { m_log += m_process.readAllStandardError(); });
}

ChromiumProcess::~ChromiumProcess()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Its own processes (renderers, the GPU and network services) end after it, the network
    // service still writing to the profile: the profile goes once they are all gone.
    Descendants descendants(static_cast<pid_t>(m_process.processId()));
    m_process.terminate();
    if (!m_process.waitForFinished(10000))
        m_process.kill();
    m_process.waitForFinished(10000);
    descendants.waitForEnd(10000);
}

bool ChromiumProcess::start(int limitMs)
{
    const QString program = QStringLiteral(KLV_CHROMIUM);
    if (!QFileInfo(program).isExecutable()) {
        m_error = QStringLiteral("no Chromium (looked for it when the benchmarks were built: %1)").arg(program);
        return false;
    }
    if (!m_profile.isValid()) {
        m_error = QStringLiteral("no temporary directory for Chromium's profile");
        return false;
    }
    m_process.start(program, {QStringLiteral("--headless=new"), QStringLiteral("--no-sandbox"),
                              QStringLiteral("--disable-gpu"), QStringLiteral("--remote-debugging-port=0"),
                              QStringLiteral("--user-data-dir=") + m_profile.path(), QStringLiteral("--no-proxy-server"),
                              QStringLiteral("--disable-background-networking"),
                              QStringLiteral("--disable-component-update"), QStringLiteral("--disable-sync"),
                              QStringLiteral("--disable-extensions"), QStringLiteral("--no-first-run"),
                              QStringLiteral("about:blank")});
    // Port 0 lets Chromium pick a free port. The whole log is matched again after each round of
    // events, so a line split across two reads still matches.
    static const QRegularExpression listening(QStringLiteral("DevTools listening on (ws://\\S+)"));
    QRegularExpressionMatch found;
    runEventsUntil(
        [&] {
            found = listening.match(QString::fromUtf8(m_log));
            return found.hasMatch() || m_process.state() == QProcess::NotRunning;
        },
        limitMs);
    if (!found.hasMatch()) {
        m_error = m_process.state() == QProcess::NotRunning
                      ? QStringLiteral("Chromium ended before it named its DevTools address: %1").arg(m_process.errorString())
                      : QStringLiteral("Chromium did not name its DevTools address within %1 ms").arg(limitMs);
        return false;
    }
    m_devTools = QUrl(found.captured(1));
    return true;
}
