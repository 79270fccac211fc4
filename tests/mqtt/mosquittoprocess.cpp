/*
 * Runs a mosquitto broker as a child process for a test, configured from files in a temporary
 * folder of its own. addUser() and useTls() only record users and make a certificate, so they
 * belong before start(); writeConfiguration() reads m_users and m_tls on each start, and restart()
 * rewrites the same configuration. Everything the broker prints lands in m_log through the
 * readyRead handler, and startOnce(), start() and waitForLog() decide by searching that text.
 * start() picks the port and keeps it in m_port, and url() and clientArguments() tell clients
 * where to connect.
 */
#include "tests/mqtt/mosquittoprocess.h"

#include <QFile>
#include <QTcpServer>
#include <QTest>

#include <signal.h>
#include <sys/prctl.h>

namespace {

// A port nobody listens on now at this address; another program may take it before the broker.
quint16 freePort(const QHostAddress &address)
{
    // Listening on port 0 lets the system choose an unused port. Failure gives 0, which start()
    // skips.
    QTcpServer server;
    if (!server.listen(address, 0))
        return 0;
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

} // namespace

MosquittoProcess::MosquittoProcess(const QHostAddress &address, QObject *parent)
    : QObject(parent)
    , m_address(address)
{
    // mosquitto logs to stderr (log_dest stderr), so merging the channels puts its log into m_log.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // The signal is only delivered while events are processed, so m_log grows during the
    // QTest::qWaitFor and waitFor* calls below, not while the test runs other code.
    connect(&m_process, &QProcess::readyReadStandardOutput, this, [this] { m_log += m_process.readAllStandardOutput(); });
    // A test that dies takes its broker with it, rather than leaving it on its port.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

// Ends a broker still running when the object goes, waiting up to 5 seconds.
MosquittoProcess::~MosquittoProcess() { kill(); }

QString MosquittoProcess::program() { return QStringLiteral("/usr/sbin/mosquitto"); }

bool MosquittoProcess::addUser(const QString &name, const QString &password)
{
    const QString file = m_dir.filePath(QStringLiteral("passwords"));
    QStringList arguments{QStringLiteral("-b")};
    // Only the first user creates the file (-c, which replaces any file there). Later users are
    // added to it. -b takes the password from the command line.
    if (m_users.isEmpty())
        arguments.prepend(QStringLiteral("-c"));
    QProcess passwd;
    passwd.setProcessChannelMode(QProcess::MergedChannels);
    passwd.start(QStringLiteral("mosquitto_passwd"), arguments + QStringList{file, name, password});
    // A timeout, a crash or a non-zero exit all count as failure. With the channels merged,
    // readAll() gives the tool's reason. The user is recorded only after success.
    if (!passwd.waitForFinished(10000) || passwd.exitStatus() != QProcess::NormalExit || passwd.exitCode() != 0) {
        qWarning("MosquittoProcess: mosquitto_passwd failed: %s", passwd.readAll().constData());
        return false;
    }
    m_users.append({name, password});
    return true;
}

bool MosquittoProcess::useTls()
{
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    const QString address = m_address.toString();
    // A self-signed certificate with an unencrypted P-256 key, valid for 2 days. The common name
    // and the IP subject alternative name are the broker's address, so a client that checks the
    // host by IP accepts it. Being self-signed, the certificate file is also the file clients
    // trust.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                   QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-keyout"), m_dir.filePath(QStringLiteral("key.pem")), QStringLiteral("-out"), caFile(),
                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=") + address,
                   QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:") + address});
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
        qWarning("MosquittoProcess: openssl failed: %s", openssl.readAll().constData());
        return false;
    }
    // Set only on success, so a failed openssl run leaves the listener without TLS.
    m_tls = true;
    return true;
}

QString MosquittoProcess::caFile() const { return m_dir.filePath(QStringLiteral("certificate.pem")); }

bool MosquittoProcess::writeConfiguration()
{
    QFile config(m_dir.filePath(QStringLiteral("mosquitto.conf")));
    // The file is truncated, so a restart replaces the earlier configuration rather than appending
    // to it.
    if (!m_dir.isValid() || !config.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray text = "listener " + QByteArray::number(m_port) + ' ' + m_address.toString().toLatin1() + "\n"
                      + (m_tls ? "certfile " + caFile().toUtf8() + "\nkeyfile " + m_dir.filePath(QStringLiteral("key.pem")).toUtf8() + "\n"
                               : QByteArray())
                      + "persistence false\n"
                      "log_dest stderr\n"
                      "log_type all\n";
    // Anonymous clients are allowed only while no user has been added; one user is enough to
    // require passwords.
    if (m_users.isEmpty())
        text += "allow_anonymous true\n";
    else
        text += "allow_anonymous false\npassword_file " + m_dir.filePath(QStringLiteral("passwords")).toUtf8() + "\n";
    // Run as root it would change to the user "mosquitto", who may not read the test's folder.
    if (::geteuid() == 0)
        text += "user root\n";
    // A short write counts as failure, as does a failed open.
    return config.write(text) == text.size();
}

bool MosquittoProcess::startOnce()
{
    if (!writeConfiguration())
        return false;
    // Cleared so that " running" from an earlier run cannot end the wait below. restart() puts the
    // earlier text back in front.
    m_log.clear();
    m_process.start(program(), {QStringLiteral("-c"), m_dir.filePath(QStringLiteral("mosquitto.conf"))});
    if (!m_process.waitForStarted(5000)) {
        qWarning("MosquittoProcess: %s did not start: %s", qPrintable(program()), qPrintable(m_process.errorString()));
        return false;
    }
    // It says it runs once its listener is open.
    const bool ended = QTest::qWaitFor(
        [this] { return m_log.contains(" running") || m_process.state() == QProcess::NotRunning; }, 10000);
    // True only when the wait ended and the broker is still running. A broker that exited, for
    // example because its port was taken, gives false.
    return ended && m_process.state() == QProcess::Running;
}

bool MosquittoProcess::start()
{
    // Once a port has been chosen, a second start() uses it again with a single try.
    if (m_port != 0)
        return startOnce();
    // A port another program takes between our look and the broker's: try another.
    for (int attempt = 0; attempt < 10; ++attempt) {
        m_port = freePort(m_address);
        // Port 0 (no port found) and 1883, the standard MQTT port, are never used, even when free.
        if (m_port == 0 || m_port == 1883)
            continue;
        if (startOnce())
            return true;
        // Lets the failed broker finish so that its last output, such as the address-in-use
        // message, has reached m_log before it is searched.
        m_process.waitForFinished(5000);
        // Only a taken port is worth another try; any other failure ends at once. After 10 tries,
        // m_port keeps the last port tried.
        if (!m_log.contains("in use")) {
            qWarning("MosquittoProcess: no broker on %s port %u: %s", qPrintable(m_address.toString()), m_port, m_log.constData());
            return false;
        }
    }
    return false;
}

int MosquittoProcess::stop(int signalNumber)
{
    // The signal goes only to a running process. Either way it then waits up to 10 seconds for
    // NotRunning.
    if (m_process.state() != QProcess::NotRunning)
        ::kill(static_cast<pid_t>(m_process.processId()), signalNumber);
    if (!QTest::qWaitFor([this] { return m_process.state() == QProcess::NotRunning; }, 10000))
        return -1;
    // A process ended by the signal itself is a crash exit, which also gives -1, as does a
    // timeout.
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

void MosquittoProcess::kill()
{
    if (m_process.state() != QProcess::NotRunning) {
        // Sends SIGKILL and waits up to 5 seconds. Nothing is done when no broker runs.
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool MosquittoProcess::restart()
{
    const QByteArray before = m_log;
    // A stop that does not end with exit code 0 leaves the broker as it is and gives false.
    if (stop() != 0)
        return false;
    // Goes straight to startOnce() with the m_port chosen before, so the same address and port are
    // used again, with no retry on another port.
    const bool started = startOnce();
    // Keeps the whole history: the earlier log, then what the new run printed.
    m_log = before + m_log;
    return started;
}

QString MosquittoProcess::url() const
{
    return QStringLiteral("%1://%2:%3").arg(m_tls ? "mqtts" : "mqtt", m_address.toString()).arg(m_port);
}

QStringList MosquittoProcess::clientArguments() const
{
    QStringList arguments{QStringLiteral("-h"), m_address.toString(), QStringLiteral("-p"), QString::number(m_port)};
    // Only the first user's name and password are passed, even when several were added.
    if (!m_users.isEmpty())
        arguments << QStringLiteral("-u") << m_users.first().first << QStringLiteral("-P") << m_users.first().second;
    if (m_tls)
        arguments << QStringLiteral("--cafile") << caFile();
    return arguments;
}

bool MosquittoProcess::waitForLog(const QByteArray &text, int timeoutMs)
{
    // text is captured by reference, which is fine because qWaitFor returns before this call does.
    return QTest::qWaitFor([&] { return m_log.contains(text); }, timeoutMs);
}
