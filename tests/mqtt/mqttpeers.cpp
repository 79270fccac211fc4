/*
 * Drives mosquitto_sub and mosquitto_pub as child processes against a MosquittoProcess broker.
 * MqttSubscriber sets up mosquitto_sub with a fixed output format, splits its stdout into lines
 * and turns each line into an MqttMessage. start() proves the subscription stands by publishing a
 * marker topic, through mqttPublish, until the subscriber prints it. retainedSnapshot() relies on
 * that order: what the broker held retained arrives before the marker. The subscriber keeps a
 * reference to the broker for those marker publishes, so the broker must outlive it.
 */
#include "tests/mqtt/mqttpeers.h"

#include "tests/mqtt/mosquittoprocess.h"

#include <QCoreApplication>
#include <QTest>

#include <signal.h>
#include <sys/prctl.h>

namespace {

QByteArray uniqueMarker()
{
    // The process id together with a per-process counter keeps markers apart between subscribers
    // and between test processes. For example, pid 4242 on its second call gives ".../4242/2".
    static int next = 0;
    return "klv640-test/marker/" + QByteArray::number(QCoreApplication::applicationPid()) + '/' + QByteArray::number(++next);
}

} // namespace

MqttSubscriber::MqttSubscriber(const MosquittoProcess &broker, const QStringList &filters, QObject *parent)
    : QObject(parent)
    , m_broker(broker)
    , m_marker(uniqueMarker())
{
    // stdout is parsed into messages; stderr is only collected, for errors().
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &MqttSubscriber::read);
    connect(&m_process, &QProcess::readyReadStandardError, this, [this] { m_errors += m_process.readAllStandardError(); });
    // The subscriber is sent SIGTERM when the test process dies, so it does not outlive the test.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // The retain flag, the topic (never with a space) and the payload (never with a line end).
    QStringList arguments = broker.clientArguments() + QStringList{QStringLiteral("-F"), QStringLiteral("%r %t %p")};
    // The marker topic is subscribed as one more filter, next to the caller's.
    for (const QString &filter : filters + QStringList{QString::fromLatin1(m_marker)})
        arguments << QStringLiteral("-t") << filter;
    // Only prepared here; start() launches it.
    m_process.setProgram(QStringLiteral("mosquitto_sub"));
    m_process.setArguments(arguments);
}

MqttSubscriber::~MqttSubscriber()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool MqttSubscriber::start(int timeoutMs)
{
    m_process.start();
    if (!m_process.waitForStarted(5000))
        return false;
    // qWaitFor calls this check again and again. Each call stops once the marker has been seen or
    // the process has ended; otherwise it publishes the marker once more and waits 100 ms for it,
    // processing events so read() can run.
    return QTest::qWaitFor(
        [this] {
            if (m_markerSeen || m_process.state() != QProcess::Running)
                return true;
            mqttPublish(m_broker, m_marker, "marker");
            return QTest::qWaitFor([this] { return m_markerSeen; }, 100);
        },
        timeoutMs) && m_markerSeen;
}

void MqttSubscriber::read()
{
    // Output can arrive in pieces, so a partial line is kept in m_pending until its line end
    // comes.
    m_pending += m_process.readAllStandardOutput();
    qsizetype end;
    while ((end = m_pending.indexOf('\n')) >= 0) {
        const QByteArray line = m_pending.left(end);
        m_pending.remove(0, end + 1);
        // "%r %t %p" prints a one-character flag, then a space, so the topic must start at index
        // 2. For "1 a/b 42", topicStart is 2 and topicEnd is 5, which gives topic "a/b", payload
        // "42" and retained true. Lines of any other shape are dropped.
        const qsizetype topicStart = line.indexOf(' ') + 1;
        const qsizetype topicEnd = line.indexOf(' ', topicStart);
        if (topicStart != 2 || topicEnd < 0)
            continue;
        MqttMessage message{line.mid(topicStart, topicEnd - topicStart), line.mid(topicEnd + 1), line.startsWith('1')};
        // Marker lines only set the flag. They never reach m_messages, so callers do not see them.
        if (message.topic == m_marker)
            m_markerSeen = true;
        else
            m_messages.append(message);
    }
}

QList<MqttMessage> MqttSubscriber::messagesOn(const QByteArray &topic) const
{
    QList<MqttMessage> found;
    for (const MqttMessage &message : m_messages) {
        if (message.topic == topic)
            found.append(message);
    }
    return found;
}

std::optional<MqttMessage> MqttSubscriber::last(const QByteArray &topic) const
{
    // Scans from the newest message back, so the latest match on the topic wins.
    for (auto message = m_messages.crbegin(); message != m_messages.crend(); ++message) {
        if (message->topic == topic)
            return *message;
    }
    return std::nullopt;
}

bool MqttSubscriber::waitFor(const std::function<bool(const MqttSubscriber &)> &condition, int timeoutMs)
{
    // The condition is polled while events are processed, so new lines are read between polls.
    return QTest::qWaitFor([&] { return condition(*this); }, timeoutMs);
}

bool MqttSubscriber::waitForMessage(const QByteArray &topic, const std::optional<QByteArray> &payload, int timeoutMs)
{
    return waitFor(
        [&](const MqttSubscriber &subscriber) {
            for (const MqttMessage &message : subscriber.m_messages) {
                if (message.topic == topic && (!payload || message.payload == *payload))
                    return true;
            }
            return false;
        },
        timeoutMs);
}

bool mqttPublish(const MosquittoProcess &broker, const QByteArray &topic, const QByteArray &payload, bool retain, int qos)
{
    QStringList arguments = broker.clientArguments();
    // The topic is passed as UTF-8 text, with qos as a number.
    arguments << QStringLiteral("-t") << QString::fromUtf8(topic) << QStringLiteral("-q") << QString::number(qos);
    if (retain)
        arguments << QStringLiteral("-r");
    // The payload from standard input, bytes as they are (-s reads it whole); an empty one as
    // MQTT's null message, which takes a retained message away.
    arguments << (payload.isEmpty() ? QStringLiteral("-n") : QStringLiteral("-s"));
    QProcess publisher;
    // mosquitto_pub's stderr goes straight to the test's own stderr and is not read here.
    publisher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    publisher.start(QStringLiteral("mosquitto_pub"), arguments);
    if (!publisher.waitForStarted(5000))
        return false;
    // Closing the write channel gives -s its end of input. With -n the written payload is empty,
    // so nothing is sent.
    publisher.write(payload);
    publisher.closeWriteChannel();
    // True only when it finished within 10 seconds with exit code 0.
    return publisher.waitForFinished(10000) && publisher.exitStatus() == QProcess::NormalExit && publisher.exitCode() == 0;
}

QMap<QByteArray, QByteArray> retainedSnapshot(const MosquittoProcess &broker, const QStringList &filters)
{
    // A temporary subscriber, killed by its destructor when this function returns.
    MqttSubscriber subscriber(broker, filters);
    QMap<QByteArray, QByteArray> held;
    // A subscriber that did not start gives an empty map, the same as a broker holding nothing.
    if (!subscriber.start())
        return held;
    // start() returns once the marker is seen, so the retained messages read so far are what the
    // broker held then. A later message on the same topic replaces an earlier one in the map.
    for (const MqttMessage &message : subscriber.messages()) {
        if (message.retained)
            held.insert(message.topic, message.payload);
    }
    return held;
}
