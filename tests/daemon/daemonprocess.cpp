/*
 * Runs klv640d as a child process, keeping its standard error in m_log, which grows only while the
 * event loop runs, as it does inside QTest::qWaitFor. start waits for the log line naming the HTTP
 * address and keeps that URL; stop and the destructor end the process.
 */
#include "tests/daemon/daemonprocess.h"

#include <QRegularExpression>
#include <QTest>

#include <signal.h>
#include <sys/prctl.h>

DaemonProcess::DaemonProcess(QObject *parent)
    : QObject(parent)
{
    // Standard output goes straight to the test's output; only standard error reaches m_log.
    m_process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    connect(&m_process, &QProcess::readyReadStandardError, this, [this] { m_log += m_process.readAllStandardError(); });
    // A test that dies takes its service with it, rather than leaving it on its ports (and on
    // the test's output, which then never ends).
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

DaemonProcess::~DaemonProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString DaemonProcess::program() { return QStringLiteral(KLV_DAEMON_PROGRAM); }

bool DaemonProcess::start(const QStringList &arguments)
{
    // Cleared so a line from an earlier run cannot match.
    m_log.clear();
    m_process.start(program(), arguments);
    if (!m_process.waitForStarted(5000))
        return false;
    static const QRegularExpression listening(QStringLiteral("klv640d: HTTP on (\\S+) "));
    QRegularExpressionMatch match;
    // Ends on the address line or on the process ending, within 10 s.
    const bool ended = QTest::qWaitFor(
        [&] {
            match = listening.match(QString::fromUtf8(m_log));
            return match.hasMatch() || m_process.state() == QProcess::NotRunning;
        },
        10000);
    // Without a match the URL is empty.
    m_url = QUrl(match.captured(1));
    return ended && match.hasMatch() && m_process.state() == QProcess::Running;
}

bool DaemonProcess::waitForLog(const QByteArray &text, int timeoutMs)
{
    return QTest::qWaitFor([&] { return m_log.contains(text); }, timeoutMs);
}

int DaemonProcess::stop(int signalNumber, int timeoutMs)
{
    // ::kill sends any signal, such as SIGINT, not just the two that QProcess offers.
    if (m_process.state() != QProcess::NotRunning)
        ::kill(static_cast<pid_t>(m_process.processId()), signalNumber);
    if (!QTest::qWaitFor([this] { return m_process.state() == QProcess::NotRunning; }, timeoutMs))
        return -1;
    // A crash or death by signal gives -1.
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}
