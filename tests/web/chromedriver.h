#pragma once

#include "tests/web/websession.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QSize>
#include <QString>
#include <QUrl>

#include <memory>

// Debian's chromedriver as a process of its own on a free loopback port, opening sessions of
// headless Chromium. The driver and every browser it starts share a process group that is
// ended with it: by shutdown() or the destructor, or by a guard process when the test dies
// without either (a sanitizer's abort, CTest's kill at its time limit).
class ChromeDriver
{
public:
    static QString driverProgram() { return QStringLiteral("/usr/bin/chromedriver"); }
    static QString browserProgram() { return QStringLiteral("/usr/bin/chromium"); }
    // Empty when both programs are there; else why the browser tests cannot run.
    static QString missing();

    ChromeDriver();
    ~ChromeDriver();
    ChromeDriver(const ChromeDriver &) = delete;
    ChromeDriver &operator=(const ChromeDriver &) = delete;

    // Starts the driver and waits until it takes requests; false (with error()) when it did not.
    bool start();
    // A new headless browser whose page's viewport is this size; null (with error()) when none
    // opened.
    std::unique_ptr<WebSession> openSession(QSize viewportSize);
    // Ends every browser and the driver.
    void shutdown();

    QString error() const { return m_error; }
    // What the driver wrote, for a failure's message.
    QByteArray log() const { return m_log; }

private:
    bool startGuard();

    QNetworkAccessManager m_network;
    QProcess m_driver;
    QProcess m_guard;
    QUrl m_url;
    QByteArray m_log;
    QString m_error;
};
