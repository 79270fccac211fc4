#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QProcess>
#include <QStringList>

#include <csignal>

// klv640-sim run as a process of its own on a loopback address, port 10001, with everything it
// writes kept for the test to read.
class SimProcess : public QObject
{
    Q_OBJECT

public:
    explicit SimProcess(const QHostAddress &address, QObject *parent = nullptr);
    ~SimProcess() override;

    static QString program();

    // Starts it with these switches besides --listen, and waits until it is listening.
    bool start(const QStringList &switches = {});
    QProcess &process() { return m_process; }
    QHostAddress address() const { return m_address; }

    QByteArray standardOutput() const { return m_stdout; }
    QByteArray log() const { return m_stderr; }
    // Waits until the log on standard error contains `text`.
    bool waitForLog(const QByteArray &text, int timeoutMs = 5000);

    // The front-panel key, as if typed at its terminal.
    void pressFrontPanel();

    // Sends the signal and waits for the end; the exit code, or -1 when it did not end normally.
    int stop(int signalNumber = SIGINT);
    // Stops it where it is (SIGSTOP), its connections open, and waits until it no longer runs:
    // a unit that does not answer. thaw() lets it go on.
    bool freeze();
    bool thaw();

private:
    QHostAddress m_address;
    QProcess m_process;
    QByteArray m_stdout;
    QByteArray m_stderr;
};

// The level and mode commands ("m2=18", "s=0") a sim's log shows it received, in order.
QStringList commandsReceived(const QByteArray &log);
