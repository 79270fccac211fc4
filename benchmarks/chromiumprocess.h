#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

// Chromium without a window (headless), a process of its own with a fresh profile, to be driven
// over the DevTools protocol at the address it names on standard error. Nothing of it reaches
// beyond this machine: no proxy, no background requests, no component updates.
class ChromiumProcess
{
public:
    ChromiumProcess();
    ~ChromiumProcess();
    ChromiumProcess(const ChromiumProcess &) = delete;
    ChromiumProcess &operator=(const ChromiumProcess &) = delete;

    // Starts it and waits until it names its DevTools address; false with error() otherwise.
    bool start(int limitMs);
    // The browser's DevTools WebSocket, "ws://127.0.0.1:PORT/devtools/browser/ID".
    QUrl devToolsUrl() const { return m_devTools; }
    QString error() const { return m_error; }

private:
    QTemporaryDir m_profile;
    QProcess m_process;
    QByteArray m_log;
    QUrl m_devTools;
    QString m_error;
};
