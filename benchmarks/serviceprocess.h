#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStringList>

#include <string>

// klv640d as a process of its own, its OSC on ADDRESS port 9640 and its HTTP (the web remote's
// page and socket among it) on port 8640, for the service's figures. Its log is read on the
// benchmarks' event loop.
class ServiceProcess
{
public:
    static constexpr int OscPort = 9640;
    static constexpr int HttpPort = 8640;

    explicit ServiceProcess(const std::string &address);
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess &) = delete;
    ServiceProcess &operator=(const ServiceProcess &) = delete;

    // Starts it with these units (HOST each), and these switches besides, and waits until every
    // one is connected with its state read; false if that did not happen within `limitMs`.
    bool start(const QStringList &units, int limitMs, const QStringList &switches = {});
    // Starts it as start() does, without waiting for its units; false if it did not start.
    bool begin(const QStringList &units, const QStringList &switches = {});
    bool isRunning() const { return m_process.state() == QProcess::Running; }
    // The same with the units, scenes and cues of a show file of `unitCount` units.
    bool startShow(const QString &showPath, int unitCount, int limitMs);
    const std::string &address() const { return m_address; }
    // Its resident set as the kernel counts it, in MiB (0 when it cannot be read).
    double residentMiB() const;

private:
    bool launch(const QStringList &arguments, qsizetype unitCount, int limitMs);
    bool startProcess(const QStringList &arguments, int limitMs);
    static QStringList withUnits(const QStringList &units, const QStringList &switches);

    std::string m_address;
    QProcess m_process;
    QByteArray m_log;
};
