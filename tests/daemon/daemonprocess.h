#pragma once

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QUrl>

#include <csignal>

// klv640d run as a process of its own, with everything it logs kept for the test to read.
class DaemonProcess : public QObject
{
    Q_OBJECT

public:
    explicit DaemonProcess(QObject *parent = nullptr);
    ~DaemonProcess() override;

    static QString program();

    // Starts it and waits until its HTTP port listens (it logs where); false when it ended first.
    bool start(const QStringList &arguments);
    QProcess &process() { return m_process; }
    // Where its HTTP front end listens, from its log: "http://127.0.0.241:8640/".
    QUrl url() const { return m_url; }
    QUrl url(const QString &path) const { return m_url.resolved(QUrl(path)); }

    QByteArray log() const { return m_log; }
    bool waitForLog(const QByteArray &text, int timeoutMs = 5000);

    // Sends the signal and waits up to timeoutMs for the end: the exit code, or -1 when it did
    // not end normally in that time.
    int stop(int signalNumber = SIGTERM, int timeoutMs = 5000);

private:
    QProcess m_process;
    QByteArray m_log;
    QUrl m_url;
};
