/*
 * Runs the simulator as a child process on a loopback address, gathering its standard output and
 * standard error as they arrive. start() counts the "listening on" line on standard output as
 * ready, and may move to another address when the named one is held; the log waits and
 * commandsReceived() read standard error. stop(), freeze() and thaw() work through POSIX signals,
 * and the destructor kills whatever still runs.
 */
#include "tests/sim/simprocess.h"

#include <QFile>
#include <QRegularExpression>

#include "tests/support/loopbackaddress.h"

#include <QTest>

#include <signal.h>
#include <sys/prctl.h>

SimProcess::SimProcess(const QHostAddress &address, QObject *parent)
    : QObject(parent)
    , m_address(address)
{
    connect(&m_process, &QProcess::readyReadStandardOutput, this,
            [this] { m_stdout += m_process.readAllStandardOutput(); });
    connect(&m_process, &QProcess::readyReadStandardError, this,
            [this] { m_stderr += m_process.readAllStandardError(); });
    // A test that dies (a sanitizer's abort, CTest's kill at its time limit) takes its unit
    // with it, rather than leaving it on its address for the next run.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

SimProcess::~SimProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString SimProcess::program() { return QStringLiteral(KLV_SIM_PROGRAM); }

bool SimProcess::start(const QStringList &switches)
{
    // Another program may hold the address the test names: move to one nobody uses.
    const QHostAddress named = m_address;
    // Up to 20 tries; only an "in use" complaint on standard error moves to another address, and
    // any other failure ends the start at once.
    for (int attempt = 0; attempt < 20; ++attempt) {
        m_stdout.clear();
        m_stderr.clear();
        const QString where = QStringLiteral("%1:10001").arg(m_address.toString());
        m_process.start(program(), QStringList{QStringLiteral("--listen"), where} + switches);
        const QByteArray ready = "listening on " + where.toLatin1();
        if (!m_process.waitForStarted(5000)) {
            qWarning("SimProcess: %s did not start: %s", qPrintable(program()), qPrintable(m_process.errorString()));
            return false;
        }
        // Waits up to 10 s for either the ready line or the process's end, so a simulator that
        // quits early is not waited on for the full time.
        const bool ended =
            QTest::qWaitFor([&] { return m_stdout.contains(ready) || m_process.state() == QProcess::NotRunning; }, 10000);
        if (ended && m_stdout.contains(ready)) {
            noteMoved(named, m_address);
            return true;
        }
        // Lets the process end and its last standard error arrive before that text is checked for
        // the reason.
        m_process.waitForFinished(5000);
        if (!m_stderr.contains("in use")) {
            qWarning("SimProcess: no unit listening on %s: %s", qPrintable(where),
                     m_stderr.isEmpty() ? (ended ? "it ended" : "it is not ready") : m_stderr.right(2000).constData());
            return false;
        }
        m_address = anotherLoopbackAddress();
    }
    return false;
}

bool SimProcess::waitForLog(const QByteArray &text, int timeoutMs)
{
    return QTest::qWaitFor([&] { return m_stderr.contains(text); }, timeoutMs);
}

void SimProcess::pressFrontPanel() { m_process.write("p"); }

int SimProcess::stop(int signalNumber)
{
    // When it has already ended, the exit code it left, or -1 if it did not exit normally.
    if (m_process.state() == QProcess::NotRunning)
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    ::kill(static_cast<pid_t>(m_process.processId()), signalNumber);
    if (!QTest::qWaitFor([this] { return m_process.state() == QProcess::NotRunning; }, 10000))
        return -1;
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

bool SimProcess::freeze()
{
    const qint64 pid = m_process.processId();
    if (pid <= 0 || ::kill(static_cast<pid_t>(pid), SIGSTOP) != 0)
        return false;
    // The state field of /proc/PID/stat, after the parenthesised name: "T" once stopped.
    return QTest::qWaitFor([pid] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray line = stat.readAll();
        // After the last ')' (the name may itself hold one) come a space and then the state
        // letter, so the letter sits two characters on.
        return line.mid(line.lastIndexOf(')') + 2, 1) == "T";
    }, 5000);
}

bool SimProcess::thaw()
{
    const qint64 pid = m_process.processId();
    // No process id means nothing to resume; the result only says whether SIGCONT was sent.
    return pid > 0 && ::kill(static_cast<pid_t>(pid), SIGCONT) == 0;
}

QStringList commandsReceived(const QByteArray &log)
{
    // The doubled backslashes match the log's escaped line end, the text \r\n, after each level or
    // mode command.
    static const QRegularExpression command(QStringLiteral("received \"(m[1-6]=[0-9]+|s=[01])\\\\r\\\\n\""));
    QStringList found;
    for (const QRegularExpressionMatch &match : command.globalMatch(QString::fromLatin1(log)))
        found << match.captured(1);
    return found;
}
