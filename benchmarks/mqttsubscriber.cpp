/*
 * Receives MQTT messages on libmosquitto's own network thread and hands them to the benchmark's
 * thread through a mutex-guarded queue. The callbacks run on that thread: they record the
 * connection, count subscription acknowledgements and append each message stamped with its
 * arrival, notifying m_changed each time. subscribe(), next() and the waiting helpers block on
 * that condition variable. waitFor() and waitForTopic() consume and drop every message they pass
 * over.
 */
#include "benchmarks/mqttsubscriber.h"

#include "benchmarks/mqttlibrary.h"

#include <mosquitto.h>

MqttSubscriber::MqttSubscriber(const std::string &clientId)
{
    initialiseMqttLibrary();
    m_client = mosquitto_new(clientId.c_str(), true, this);
    if (!m_client)
        return;
    mosquitto_int_option(m_client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(m_client, &MqttSubscriber::onConnect);
    mosquitto_subscribe_callback_set(m_client, &MqttSubscriber::onSubscribe);
    mosquitto_message_callback_set(m_client, &MqttSubscriber::onMessage);
}

MqttSubscriber::~MqttSubscriber()
{
    if (!m_client)
        return;
    if (m_looping) {
        mosquitto_disconnect(m_client);
        // Joins the network thread before destroy frees the client that thread uses.
        mosquitto_loop_stop(m_client, true);
    }
    mosquitto_destroy(m_client);
}

bool MqttSubscriber::subscribe(const std::string &address, int port, const std::vector<std::string> &filters,
                               int limitMs)
{
    // Long enough never to ping during a benchmark.
    constexpr int KeepaliveSeconds = 600;
    if (!m_client || mosquitto_connect(m_client, address.c_str(), port, KeepaliveSeconds) != MOSQ_ERR_SUCCESS
        || mosquitto_loop_start(m_client) != MOSQ_ERR_SUCCESS)
        return false;
    // Set only once the thread runs, so the destructor stops a thread only when one was started.
    m_looping = true;
    // One deadline covers both the connect wait and the subscription wait, so `limitMs` bounds the
    // whole call.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    {
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_until(lock, deadline, [&] { return m_connected; }))
            return false;
    }
    for (const std::string &filter : filters) {
        // QoS 0; each SUBACK reaches onSubscribe, which counts it whatever QoS was granted.
        if (mosquitto_subscribe(m_client, nullptr, filter.c_str(), 0) != MOSQ_ERR_SUCCESS)
            return false;
    }
    std::unique_lock lock(m_mutex);
    // With three filters this holds once m_subscribed reaches 3; a refused connection never sets
    // m_connected, so the first wait times out instead.
    return m_changed.wait_until(lock, deadline, [&] { return m_subscribed == static_cast<int>(filters.size()); });
}

std::optional<MqttSubscriber::Message> MqttSubscriber::next(int limitMs)
{
    std::unique_lock lock(m_mutex);
    // The predicate absorbs spurious wakeups, and with messages already queued it returns at once,
    // even for a limit of 0.
    if (!m_changed.wait_for(lock, std::chrono::milliseconds(limitMs), [&] { return !m_messages.empty(); }))
        return std::nullopt;
    Message message = std::move(m_messages.front());
    m_messages.pop_front();
    return message;
}

template <typename Wanted>
std::optional<MqttSubscriber::Message> MqttSubscriber::waitUntil(Wanted wanted, int limitMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        // Recomputing what is left on each pass keeps the total wait within `limitMs`, however
        // many unwanted messages are skipped.
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left < std::chrono::steady_clock::duration::zero())
            return std::nullopt;
        std::optional<Message> message =
            next(static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(left).count()));
        if (!message || wanted(*message))
            return message;
    }
}

std::optional<MqttSubscriber::Message> MqttSubscriber::waitFor(const std::string &topic, const std::string &payload,
                                                               int limitMs)
{
    return waitUntil([&](const Message &message) { return message.topic == topic && message.payload == payload; },
                     limitMs);
}

std::optional<MqttSubscriber::Message> MqttSubscriber::waitForTopic(const std::string &topic, int limitMs)
{
    return waitUntil([&](const Message &message) { return message.topic == topic; }, limitMs);
}

void MqttSubscriber::forget()
{
    const std::lock_guard lock(m_mutex);
    // Messages arriving after this still queue as usual.
    m_messages.clear();
}

void MqttSubscriber::onConnect(mosquitto *, void *self, int code)
{
    auto *subscriber = static_cast<MqttSubscriber *>(self);
    const std::lock_guard lock(subscriber->m_mutex);
    subscriber->m_connected = code == 0;
    subscriber->m_changed.notify_all();
}

void MqttSubscriber::onSubscribe(mosquitto *, void *self, int, int, const int *)
{
    auto *subscriber = static_cast<MqttSubscriber *>(self);
    const std::lock_guard lock(subscriber->m_mutex);
    ++subscriber->m_subscribed;
    subscriber->m_changed.notify_all();
}

void MqttSubscriber::onMessage(mosquitto *, void *self, const mosquitto_message *message)
{
    // Timed first, before anything else is done with it.
    const auto arrival = std::chrono::steady_clock::now();
    // Both clocks are read back to back, so arrival and wallArrival name nearly the same instant.
    const auto wallArrival = std::chrono::system_clock::now();
    auto *subscriber = static_cast<MqttSubscriber *>(self);
    const auto *payload = static_cast<const char *>(message->payload);
    // Topic and payload are copied because libmosquitto frees the message after the callback;
    // payloadlen sets the length, so zero bytes inside the payload are kept.
    Message taken{message->topic, std::string(payload, static_cast<std::size_t>(message->payloadlen)), arrival,
                  wallArrival};
    // Locked only after timing and copying, so neither waits on the benchmark's thread.
    const std::lock_guard lock(subscriber->m_mutex);
    subscriber->m_messages.push_back(std::move(taken));
    subscriber->m_changed.notify_all();
}
