#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QProcess>
#include <QStringList>

#include <functional>
#include <optional>

class MosquittoProcess;

// One message as a subscriber got it: the retain flag is set on what the broker held when the
// subscription began, clear on what was published after.
struct MqttMessage
{
    QByteArray topic;
    QByteArray payload;
    bool retained = false;
};

// mosquitto_sub subscribed to these topic filters on the broker, every message it prints kept.
class MqttSubscriber : public QObject
{
    Q_OBJECT

public:
    MqttSubscriber(const MosquittoProcess &broker, const QStringList &filters, QObject *parent = nullptr);
    ~MqttSubscriber() override;

    // Starts it and waits until its subscription stands: a marker message of its own, published
    // until it prints it. What the broker held retained then has arrived before the marker.
    bool start(int timeoutMs = 10000);
    bool running() const { return m_process.state() == QProcess::Running; }

    // Every message but the markers, in the order they came.
    QList<MqttMessage> messages() const { return m_messages; }
    QList<MqttMessage> messagesOn(const QByteArray &topic) const;
    // The latest message on the topic; none when none came.
    std::optional<MqttMessage> last(const QByteArray &topic) const;
    bool waitFor(const std::function<bool(const MqttSubscriber &)> &condition, int timeoutMs = 5000);
    // A message on the topic, with this payload when one is given.
    bool waitForMessage(const QByteArray &topic, const std::optional<QByteArray> &payload = std::nullopt,
                        int timeoutMs = 5000);
    void clear() { m_messages.clear(); }
    // What it wrote besides messages: why it could not connect, say.
    QByteArray errors() const { return m_errors; }

private:
    void read();

    const MosquittoProcess &m_broker;
    QByteArray m_marker;
    QProcess m_process;
    QByteArray m_pending;
    QByteArray m_errors;
    QList<MqttMessage> m_messages;
    bool m_markerSeen = false;
};

// mosquitto_pub, once, to the broker; true when it published.
bool mqttPublish(const MosquittoProcess &broker, const QByteArray &topic, const QByteArray &payload, bool retain = false,
                 int qos = 0);

// What the broker holds retained now on these filters, topic to payload: a subscriber's first
// messages, up to its marker.
QMap<QByteArray, QByteArray> retainedSnapshot(const MosquittoProcess &broker, const QStringList &filters);
