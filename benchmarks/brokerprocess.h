#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <string>

// An MQTT broker (mosquitto) as a child process of its own, with a config of its own: one
// listener on ADDRESS port 1883, anonymous clients, nothing kept on disk, TCP_NODELAY on its
// connections. Its log is read on the benchmarks' event loop.
class BrokerProcess
{
public:
    static constexpr int Port = 1883;

    explicit BrokerProcess(const std::string &address);
    ~BrokerProcess();
    BrokerProcess(const BrokerProcess &) = delete;
    BrokerProcess &operator=(const BrokerProcess &) = delete;

    // Starts it and waits until it listens; false if it did not within `limitMs`.
    bool start(int limitMs);
    const std::string &address() const { return m_address; }
    // As klv640d's --mqtt takes it.
    QString url() const;

private:
    std::string m_address;
    QTemporaryDir m_dir;
    QProcess m_process;
    QByteArray m_log;
};
