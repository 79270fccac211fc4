#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <csignal>
#include <utility>

// A mosquitto broker run as a process of its own on a loopback address the test names and a
// port nobody used, with a configuration of its own: no persistence (a broker started again
// holds nothing retained), anonymous clients or, once users are added, only those; everything
// it logs kept for the test to read.
class MosquittoProcess : public QObject
{
    Q_OBJECT

public:
    explicit MosquittoProcess(const QHostAddress &address, QObject *parent = nullptr);
    ~MosquittoProcess() override;

    static QString program();

    // Clients must then give a name and password (written with mosquitto_passwd); the first
    // user added is the one clientArguments() gives. Before start().
    bool addUser(const QString &name, const QString &password);
    // TLS on its listener, with a certificate for its address made now (openssl), self-signed:
    // caFile() is what a client must trust. Before start().
    bool useTls();
    QString caFile() const;

    // Starts it on a free port of the address (the same port when started again) and waits
    // until it listens; false when it ended first.
    bool start();
    // Sends the signal and waits for the end: the exit code, or -1 when it did not end normally.
    int stop(int signalNumber = SIGTERM);
    void kill();
    // Stopped and started again on the same address and port, holding nothing.
    bool restart();

    QHostAddress address() const { return m_address; }
    quint16 port() const { return m_port; }
    // As a service's --mqtt takes it: "mqtt://127.0.29.1:PORT", or mqtts:// with TLS.
    QString url() const;
    // How mosquitto_sub and mosquitto_pub reach it: -h, -p, with users -u and -P, with TLS
    // --cafile.
    QStringList clientArguments() const;

    QByteArray log() const { return m_log; }
    bool waitForLog(const QByteArray &text, int timeoutMs = 5000);
    QProcess &process() { return m_process; }

private:
    bool writeConfiguration();
    bool startOnce();

    QHostAddress m_address;
    quint16 m_port = 0;
    QTemporaryDir m_dir;
    QList<std::pair<QString, QString>> m_users;
    bool m_tls = false;
    QProcess m_process;
    QByteArray m_log;
};
