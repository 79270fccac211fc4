/*
 * Drives one libmosquitto client from the Qt event loop without a thread of its own. start()
 * configures the client and calls attempt(), which connects asynchronously and hands the socket to
 * watchSocket(). Read and write notifiers and a housekeeping timer then call service(), which runs
 * one libmosquitto loop step. A failing step, a refused CONNACK and the disconnect callback all go
 * to lost(). lost() drops the notifiers, emits disconnected() at most once per loss and schedules
 * attempt() again with a growing, jittered delay. The static callbacks reach the object through
 * the userdata pointer given to mosquitto_new.
 */
#include "mqtt/mqttclient.h"

#include <QRandomGenerator>

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// The delay before the first retry; scheduleRetry() doubles it for each further failure.
constexpr std::chrono::milliseconds FirstRetry{100};
// Growing, but never so long that a broker that is back waits long for its clients: a room's
// state is on it again within a couple of seconds of its return.
constexpr std::chrono::milliseconds LongestRetry{1500};
// libmosquitto's own timers (keepalive pings, retries of QoS 1) want a look about this often.
constexpr std::chrono::milliseconds Housekeeping{500};

void initialiseLibrary()
{
    // The function-local static makes mosquitto_lib_init run once per process, on the first
    // start(). Its result is ignored.
    static const int initialised = mosquitto_lib_init();
    Q_UNUSED(initialised);
}

// libmosquitto's text of an error as a part of a log line: "the connection was lost".
QString errorText(int code)
{
    // "The connection was lost." becomes "the connection was lost": the final period is dropped
    // and the first letter lowered.
    QString text = QString::fromUtf8(mosquitto_strerror(code));
    if (text.endsWith(u'.'))
        text.chop(1);
    if (!text.isEmpty())
        text[0] = text[0].toLower();
    return text;
}

// Fits mosquitto_loop_misc, which takes no count, to the two-argument step that service() takes.
int loopMisc(mosquitto *client, int) { return mosquitto_loop_misc(client); }

} // namespace

MqttClient::MqttClient(Settings settings, QObject *parent)
    : QObject(parent)
    , m_settings(std::move(settings))
{
    // Single shot, because scheduleRetry() chooses each delay anew.
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &MqttClient::attempt);
    m_housekeeping.setInterval(Housekeeping);
    connect(&m_housekeeping, &QTimer::timeout, this, [this] { service(&loopMisc); });
}

MqttClient::~MqttClient()
{
    m_retry.stop();
    m_housekeeping.stop();
    if (!m_client)
        return;
    // Clearing the callbacks first keeps the writes below from calling onDisconnect() and lost()
    // on an object being destroyed.
    mosquitto_connect_callback_set(m_client, nullptr);
    mosquitto_disconnect_callback_set(m_client, nullptr);
    mosquitto_message_callback_set(m_client, nullptr);
    if (m_connected) {
        // A clean end sends no will: what it would have said is said here, then the end.
        if (!m_settings.willTopic.isEmpty())
            mosquitto_publish(m_client, nullptr, m_settings.willTopic.toUtf8().constData(),
                              static_cast<int>(m_settings.willPayload.size()), m_settings.willPayload.constData(), 1,
                              true);
        mosquitto_disconnect(m_client);
        // Flushes the will publish and the DISCONNECT packet. It takes at most eight blocking
        // write passes and stops at the first error.
        for (int turn = 0; turn < 8 && mosquitto_want_write(m_client); ++turn) {
            if (mosquitto_loop_write(m_client, 1) != MOSQ_ERR_SUCCESS)
                break;
        }
    }
    // The notifiers watch this client's socket, so they go before the client is destroyed.
    unwatchSocket();
    mosquitto_destroy(m_client);
}

QString MqttClient::start()
{
    initialiseLibrary();
    // `this` is the userdata that the static callbacks cast back; true asks for a clean session.
    m_client = mosquitto_new(m_settings.clientId.toUtf8().constData(), true, this);
    if (!m_client)
        return QStringLiteral("MQTT: cannot make a client: %1").arg(QString::fromLocal8Bit(strerror(errno)));
    // Speaks MQTT 3.1.1.
    mosquitto_int_option(m_client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // A state follows a change at once: without this a publish that comes within the broker's
    // delayed acknowledgement of the one before waits for it, some 40 ms.
    mosquitto_int_option(m_client, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_connect_callback_set(m_client, &MqttClient::onConnect);
    mosquitto_disconnect_callback_set(m_client, &MqttClient::onDisconnect);
    mosquitto_message_callback_set(m_client, &MqttClient::onMessage);
    if (!m_settings.willTopic.isEmpty()) {
        const int code = mosquitto_will_set(m_client, m_settings.willTopic.toUtf8().constData(),
                                            static_cast<int>(m_settings.willPayload.size()),
                                            m_settings.willPayload.constData(), 1, true);
        if (code != MOSQ_ERR_SUCCESS)
            return QStringLiteral("MQTT: the last will is refused: %1").arg(errorText(code));
    }
    if (!m_settings.user.isEmpty()) {
        // A null password sends none; a set but empty one is passed as an empty string.
        const int code = mosquitto_username_pw_set(m_client, m_settings.user.toUtf8().constData(),
                                                   m_settings.password.isNull() ? nullptr : m_settings.password.constData());
        if (code != MOSQ_ERR_SUCCESS)
            return QStringLiteral("MQTT: the user is refused: %1").arg(errorText(code));
    }
    if (m_settings.broker.tls) {
        const QByteArray caFile = m_settings.caFile.toLocal8Bit();
        // With no CA file, the system directory /etc/ssl/certs serves as the CA path.
        const int code = mosquitto_tls_set(m_client, caFile.isEmpty() ? nullptr : caFile.constData(),
                                           caFile.isEmpty() ? "/etc/ssl/certs" : nullptr, nullptr, nullptr, nullptr);
        if (code != MOSQ_ERR_SUCCESS)
            return QStringLiteral("MQTT: TLS cannot be set up: %1").arg(errorText(code));
    }
    // Later failures are handled by lost() and retries, so start() returns empty even if this
    // first connect fails.
    attempt();
    return {};
}

void MqttClient::attempt()
{
    // Reset for each attempt, so that a connection made by this attempt and later lost is told
    // again.
    m_lossTold = false;
    // Only the first attempt passes host, port and keepalive; reconnect_async reuses them.
    const int code = m_everAttempted
                         ? mosquitto_reconnect_async(m_client)
                         : mosquitto_connect_async(m_client, m_settings.broker.host.toUtf8().constData(),
                                                   m_settings.broker.port, static_cast<int>(m_settings.keepalive.count()));
    m_everAttempted = true;
    if (code != MOSQ_ERR_SUCCESS) {
        // MOSQ_ERR_ERRNO means the reason is in errno.
        lost(code == MOSQ_ERR_ERRNO ? QString::fromLocal8Bit(strerror(errno)) : errorText(code));
        return;
    }
    // The socket is watched before the CONNACK arrives, because that reply comes in through the
    // read notifier.
    watchSocket();
}

void MqttClient::watchSocket()
{
    // A reconnect may bring a new socket, so any earlier notifiers are dropped first.
    unwatchSocket();
    const int socket = mosquitto_socket(m_client);
    if (socket < 0) {
        lost(QStringLiteral("no socket"));
        return;
    }
    m_readable = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Read);
    m_writable = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Write);
    connect(m_readable.get(), &QSocketNotifier::activated, this, [this] { service(&mosquitto_loop_read); });
    connect(m_writable.get(), &QSocketNotifier::activated, this, [this] { service(&mosquitto_loop_write); });
    // The write notifier is enabled only while libmosquitto has output queued; otherwise a
    // writable socket would fire on every loop turn.
    m_writable->setEnabled(mosquitto_want_write(m_client));
    m_housekeeping.start();
}

void MqttClient::unwatchSocket()
{
    m_housekeeping.stop();
    // They may be the ones whose signal is being handled: they go once it is over.
    for (std::unique_ptr<QSocketNotifier> *notifier : {&m_readable, &m_writable}) {
        if (*notifier) {
            (*notifier)->setEnabled(false);
            (*notifier)->disconnect(this);
            notifier->release()->deleteLater();
        }
    }
}

void MqttClient::service(int (*step)(mosquitto *, int))
{
    // After unwatchSocket() m_readable is null, so a housekeeping tick or notifier event that is
    // already queued does nothing until watchSocket() runs again.
    if (!m_client || !m_readable)
        return;
    const int code = step(m_client, 1);
    if (code != MOSQ_ERR_SUCCESS) {
        lost(code == MOSQ_ERR_ERRNO ? QString::fromLocal8Bit(strerror(errno)) : errorText(code));
        return;
    }
    // The step may have called onDisconnect() and lost(), which clears m_writable, hence the
    // check.
    if (m_writable)
        m_writable->setEnabled(mosquitto_want_write(m_client));
}

bool MqttClient::publish(const QString &topic, const QByteArray &payload, bool retain, int qos)
{
    // Nothing is queued while disconnected.
    if (!m_connected)
        return false;
    const int code = mosquitto_publish(m_client, nullptr, topic.toUtf8().constData(), static_cast<int>(payload.size()),
                                       payload.constData(), qos, retain);
    // Re-arms writing so the queued packet goes out on a later loop turn.
    if (m_writable)
        m_writable->setEnabled(mosquitto_want_write(m_client));
    return code == MOSQ_ERR_SUCCESS;
}

bool MqttClient::subscribe(const QString &filter, int qos)
{
    if (!m_connected)
        return false;
    const int code = mosquitto_subscribe(m_client, nullptr, filter.toUtf8().constData(), qos);
    if (m_writable)
        m_writable->setEnabled(mosquitto_want_write(m_client));
    return code == MOSQ_ERR_SUCCESS;
}

void MqttClient::lost(const QString &why)
{
    unwatchSocket();
    const bool wasConnected = std::exchange(m_connected, false);
    // Told once a loss: when a connection ends, or when the very first attempt fails; the
    // attempts that follow while the broker is away say nothing more.
    const bool firstAttempt = !m_everConnected && m_failures == 0;
    // A lost connection is told, and so is a first attempt that fails, since that is never
    // connected and has zero failures. Later failed attempts stay silent because m_failures is
    // above zero. m_lossTold keeps a second lost() within the same attempt from telling the loss
    // twice.
    if ((wasConnected || firstAttempt) && !std::exchange(m_lossTold, true))
        emit disconnected(why);
    scheduleRetry();
}

void MqttClient::scheduleRetry()
{
    // A pending retry is kept as it is, so m_failures does not count the same loss twice.
    if (m_retry.isActive())
        return;
    // Delays run 100, 200, 400, 800 ms, then capped at 1500 ms from the fifth failure. Capping the
    // doublings at 8 keeps the shift small.
    const int doublings = std::min(m_failures, 8);
    ++m_failures;
    const auto base = std::min<std::chrono::milliseconds>(FirstRetry * (1 << doublings), LongestRetry);
    // A factor from 0.8 to 1.2: a 400 ms delay becomes 320 to 480 ms.
    const double jitter = 0.8 + 0.4 * QRandomGenerator::global()->generateDouble();
    m_retry.start(std::chrono::milliseconds(static_cast<long long>(static_cast<double>(base.count()) * jitter)));
}

void MqttClient::onConnect(mosquitto *, void *self, int code)
{
    auto *client = static_cast<MqttClient *>(self);
    // A non-zero CONNACK code means refused; it is treated like any loss and retried.
    if (code != 0) {
        client->lost(QStringLiteral("refused by the broker: %1").arg(QString::fromUtf8(mosquitto_connack_string(code))));
        return;
    }
    client->m_connected = true;
    client->m_everConnected = true;
    // A success resets the backoff, so the next loss starts again at 100 ms.
    client->m_failures = 0;
    emit client->connected();
}

void MqttClient::onDisconnect(mosquitto *, void *self, int code)
{
    auto *client = static_cast<MqttClient *>(self);
    // Code 0 is a disconnect this client asked for.
    client->lost(code == 0 ? QStringLiteral("disconnected") : QStringLiteral("lost the broker: %1").arg(errorText(code)));
}

void MqttClient::onMessage(mosquitto *, void *self, const mosquitto_message *message)
{
    auto *client = static_cast<MqttClient *>(self);
    // The QByteArray(pointer, length) constructor copies the bytes, so the payload outlives the
    // callback's message.
    const QByteArray payload(static_cast<const char *>(message->payload), message->payloadlen);
    emit client->messageReceived(QString::fromUtf8(message->topic), payload, message->retain);
}
