#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

// klv640-sim as a process of its own on a loopback address, port 10001, for the figures that
// need a unit with a unit's pace. What it logs is read as it comes, on the benchmarks' event
// loop, and kept as counts: updates received, level commands taken, each channel's level.
class SimUnitProcess
{
public:
    static constexpr int Port = 10001;

    explicit SimUnitProcess(const QString &address);
    ~SimUnitProcess();
    SimUnitProcess(const SimUnitProcess &) = delete;
    SimUnitProcess &operator=(const SimUnitProcess &) = delete;

    // Starts it with these switches besides --listen and waits until it listens.
    bool start(const QStringList &switches);
    std::string address() const { return m_address.toStdString(); }

    int updatesReceived() const { return m_updates; }
    // Waits, without an event loop, until the unit has received `count` updates since it
    // started; false if that did not happen within `limitMs`.
    bool waitForUpdates(int count, int limitMs);
    // The unit's one-line account of the last update it received.
    QByteArray lastUpdateSummary() const { return m_lastSummary; }
    int levelCommands() const { return m_levelCommands; }
    // The level the unit holds for a channel (1 to 6), once a command has set it.
    std::optional<int> level(int channel) const { return m_levels.at(static_cast<std::size_t>(channel - 1)); }

private:
    void readLog();
    void takeLine(const QByteArray &line);

    QString m_address;
    QProcess m_process;
    QByteArray m_partialLine;
    int m_updates = 0;
    QByteArray m_lastSummary;
    int m_levelCommands = 0;
    std::array<std::optional<int>, 6> m_levels{};
};
