/*
 * Runs chromedriver as a child process on a loopback port and opens WebDriver sessions of headless
 * Chromium through it. start() launches the driver, then a guard shell, then polls /status until
 * the driver reports ready, retrying on a new port when the log suggests a bind failure.
 * openSession() needs a started driver; each session owns a temporary profile folder. shutdown()
 * asks the driver to quit, kills its process group, and then tells the guard "done" so that it
 * exits without killing. The destructor calls shutdown().
 */
#include "tests/web/chromedriver.h"

#include "tests/web/driverrequest.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTest>

#include <signal.h>
#include <unistd.h>

namespace {

// A port nobody listens on now; the driver takes it a moment later (start() tries again
// should another program have taken it meanwhile).
quint16 freeLoopbackPort()
{
    QTcpServer probe;
    // Port 0 lets the system pick any unused port, which is read back before the probe closes; 0
    // is returned when even that fails.
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

QJsonArray browserArguments(QSize windowSize, const QString &profile)
{
    // The window size sets the browser window; openSession() then sets the page's viewport
    // separately. The profile folder keeps each browser's data apart.
    return {QStringLiteral("--headless=new"),
            QStringLiteral("--no-sandbox"),
            QStringLiteral("--disable-gpu"),
            QStringLiteral("--disable-dev-shm-usage"),
            QStringLiteral("--no-proxy-server"),
            QStringLiteral("--force-device-scale-factor=1"),
            QStringLiteral("--window-size=%1,%2").arg(windowSize.width()).arg(windowSize.height()),
            QStringLiteral("--user-data-dir=%1").arg(profile)};
}

} // namespace

QString ChromeDriver::missing()
{
    // Reports only the first program found not executable, the driver being checked before the
    // browser.
    for (const QString &program : {driverProgram(), browserProgram()}) {
        if (!QFileInfo(program).isExecutable())
            return QStringLiteral("%1 is not installed (scripts/setup installs the packages chromium and chromium-driver)")
                .arg(program);
    }
    return {};
}

ChromeDriver::ChromeDriver()
{
    m_network.setProxy(QNetworkProxy::NoProxy);
    // Merged channels put the driver's error output into m_log too, which start() searches for
    // "bind".
    m_driver.setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(&m_driver, &QProcess::readyReadStandardOutput, [this] { m_log += m_driver.readAllStandardOutput(); });
    // A group of its own, which the browsers it starts join: ended as one.
    m_driver.setChildProcessModifier([] { ::setsid(); });
}

ChromeDriver::~ChromeDriver() { shutdown(); }

bool ChromeDriver::start()
{
    // At most five attempts, and a retry happens only when the failed driver's log mentions
    // "bind", as when another program took the port between the probe and the launch.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const quint16 port = freeLoopbackPort();
        m_url = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
        m_log.clear();
        m_driver.start(driverProgram(), {QStringLiteral("--port=%1").arg(port)});
        if (!m_driver.waitForStarted(5000)) {
            m_error = QStringLiteral("%1: %2").arg(driverProgram(), m_driver.errorString());
            return false;
        }
        // The guard needs the driver's pid, which is also its process group id after setsid, so it
        // starts only after the driver has started.
        if (!startGuard())
            return false;
        bool ready = false;
        (void)QTest::qWaitFor(
            [&] {
                // A driver that has exited ends the wait at once, with ready still false.
                if (m_driver.state() == QProcess::NotRunning)
                    return true;
                const DriverAnswer status = driverRequest(m_network, "GET", m_url.resolved(QUrl("/status")), {}, 1000);
                ready = status.value.toObject().value(QStringLiteral("ready")).toBool();
                return ready;
            },
            15000);
        if (ready)
            return true;
        // Stops the failed driver and its guard before the next attempt starts new ones.
        shutdown();
        m_error = QStringLiteral("%1 did not start on port %2: %3").arg(driverProgram()).arg(port).arg(QString::fromLocal8Bit(m_log));
        if (!m_log.contains("bind"))
            return false;
    }
    return false;
}

// A shell outside the driver's group that ends the group unless told "done" first: when the
// test ends, by any means, its end of the pipe closes and the shell reads no "done".
bool ChromeDriver::startGuard()
{
    m_guard.setChildProcessModifier([] { ::setsid(); });
    m_guard.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Because setsid made the driver a group leader, its pid names the whole group, and the
    // shell's negative pid in kill targets that group.
    const QString group = QString::number(m_driver.processId());
    m_guard.start(QStringLiteral("/bin/sh"),
                  {QStringLiteral("-c"),
                   QStringLiteral("read line; [ \"$line\" = done ] || kill -s KILL -- -%1 2>/dev/null; exit 0").arg(group)});
    if (!m_guard.waitForStarted(5000)) {
        m_error = QStringLiteral("/bin/sh: %1").arg(m_guard.errorString());
        return false;
    }
    return true;
}

std::unique_ptr<WebSession> ChromeDriver::openSession(QSize viewportSize)
{
    // The profile folder moves into the WebSession, so it lasts as long as the session and no
    // longer.
    auto profile = std::make_unique<QTemporaryDir>();
    if (!profile->isValid()) {
        m_error = QStringLiteral("no temporary folder for the browser's profile: %1").arg(profile->errorString());
        return nullptr;
    }
    const QJsonObject chromeOptions{{"binary", browserProgram()}, {"args", browserArguments(viewportSize, profile->path())}};
    const QJsonObject capabilities{
        {"browserName", "chrome"},
        {"goog:chromeOptions", chromeOptions},
        {"timeouts", QJsonObject{{"script", 10000}, {"pageLoad", 20000}, {"implicit", 0}}}};
    const DriverAnswer answer =
        driverRequest(m_network, "POST", m_url.resolved(QUrl("/session")),
                      {{"capabilities", QJsonObject{{"alwaysMatch", capabilities}}}}, 60000);
    const QString id = answer.value.toObject().value(QStringLiteral("sessionId")).toString();
    // A successful answer without a session id still counts as a failure.
    if (!answer.ok() || id.isEmpty()) {
        m_error = answer.ok() ? QStringLiteral("no session id in the driver's answer") : answer.error;
        return nullptr;
    }
    auto session =
        std::make_unique<WebSession>(m_url.resolved(QUrl(QStringLiteral("/session/%1").arg(id))), std::move(profile));
    // The session is dropped when the viewport cannot be set, so callers never get a browser of
    // the wrong size.
    if (!session->setViewportSize(viewportSize)) {
        m_error = session->error();
        return nullptr;
    }
    return session;
}

void ChromeDriver::shutdown()
{
    if (m_driver.state() != QProcess::NotRunning) {
        // Read while the driver runs, since QProcess gives 0 once the process has finished.
        const qint64 group = m_driver.processId();
        // The driver closes its browsers and ends; the group is killed should anything stay.
        driverRequest(m_network, "GET", m_url.resolved(QUrl("/shutdown")), {}, 10000);
        m_driver.waitForFinished(10000);
        ::kill(static_cast<pid_t>(-group), SIGKILL);
        m_driver.waitForFinished(5000);
    }
    if (m_guard.state() != QProcess::NotRunning) {
        // "done" tells the guard to exit without killing; closing the write channel then ends its
        // read even if the line was not taken.
        m_guard.write("done\n");
        m_guard.closeWriteChannel();
        if (!m_guard.waitForFinished(5000))
            m_guard.kill();
    }
}
