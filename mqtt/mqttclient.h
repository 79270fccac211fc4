#pragma once

#include "mqtt/brokeraddress.h"

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

struct mosquitto;
struct mosquitto_message;

// One connection to an MQTT broker on libmosquitto, driven from this thread's event loop (no
// thread of its own): its socket watched for reading and writing, its keepalive from a timer,
// and after every loss a reconnect with a growing delay. The last will is set once, before the
// first connect.
class MqttClient : public QObject
{
    Q_OBJECT

public:
    struct Settings
    {
        BrokerAddress broker;
        QString clientId;
        QString caFile;           // mqtts: the certificates the broker's is checked against
        QString user;             // empty: none
        QByteArray password;      // never logged
        std::chrono::seconds keepalive{30};
        QString willTopic;        // retained, QoS 1
        QByteArray willPayload;
    };

    explicit MqttClient(Settings settings, QObject *parent = nullptr);
    ~MqttClient() override;

    // Empty when the attempts have begun (the first connect may still fail and be retried);
    // else why the client cannot be made (a setting libmosquitto refuses).
    QString start();
    bool isConnected() const { return m_connected; }

    // False when not connected (nothing is kept for later: the caller publishes its state again
    // on connect) or when libmosquitto refused it.
    bool publish(const QString &topic, const QByteArray &payload, bool retain, int qos = 0);
    bool subscribe(const QString &filter, int qos = 0);

signals:
    void connected();
    // The connection was lost, or the first attempt failed; `why` for the log. Attempts follow
    // with a growing delay, and say nothing until one succeeds.
    void disconnected(const QString &why);
    void messageReceived(const QString &topic, const QByteArray &payload, bool retained);

private:
    static void onConnect(mosquitto *, void *self, int code);
    static void onDisconnect(mosquitto *, void *self, int code);
    static void onMessage(mosquitto *, void *self, const mosquitto_message *message);

    void attempt();
    void watchSocket();
    void unwatchSocket();
    void service(int (*step)(mosquitto *, int));
    void lost(const QString &why);
    void scheduleRetry();

    Settings m_settings;
    mosquitto *m_client = nullptr;
    std::unique_ptr<QSocketNotifier> m_readable;
    std::unique_ptr<QSocketNotifier> m_writable;
    QTimer m_housekeeping;
    QTimer m_retry;
    int m_failures = 0;
    bool m_connected = false;
    bool m_everAttempted = false;
    bool m_everConnected = false;
    bool m_lossTold = false;
};
