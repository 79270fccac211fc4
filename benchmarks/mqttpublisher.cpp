/*
 * Drives a libmosquitto client from the caller's thread alone. The constructor creates the client
 * and registers onConnect with this object as its user data. connect() pumps the network loop
 * until that callback records the broker's answer, and publish() refuses to send until then.
 * m_connected is written only by onConnect, which runs inside mosquitto_loop on the calling
 * thread.
 */
#include "benchmarks/mqttpublisher.h"

#include "benchmarks/mqttlibrary.h"

#include <mosquitto.h>

#include <chrono>

MqttPublisher::MqttPublisher(const std::string &clientId)
{
    initialiseMqttLibrary();
    // Clean session on; `this` is the user data that onConnect casts back.
    m_client = mosquitto_new(clientId.c_str(), true, this);
    if (!m_client)
        return;
    mosquitto_int_option(m_client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_int_option(m_client, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_connect_callback_set(m_client, &MqttPublisher::onConnect);
}

MqttPublisher::~MqttPublisher()
{
    if (!m_client)
        return;
    if (m_connected) {
        mosquitto_disconnect(m_client);
        // Nothing else runs the network loop, so the queued DISCONNECT is written here before the
        // client is destroyed.
        mosquitto_loop_write(m_client, 1);
    }
    mosquitto_destroy(m_client);
}

bool MqttPublisher::connect(const std::string &address, int port, int limitMs)
{
    // Long enough never to ping during a benchmark.
    constexpr int KeepaliveSeconds = 600;
    if (!m_client || mosquitto_connect(m_client, address.c_str(), port, KeepaliveSeconds) != MOSQ_ERR_SUCCESS)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!m_connected && std::chrono::steady_clock::now() < deadline) {
        // Each pass waits at most 10 ms for socket activity and dispatches onConnect once CONNACK
        // arrives; a loop error ends the wait at once.
        if (mosquitto_loop(m_client, 10, 1) != MOSQ_ERR_SUCCESS)
            return false;
    }
    return m_connected;
}

bool MqttPublisher::publish(const std::string &topic, const std::string &payload, bool retain)
{
    const int size = static_cast<int>(payload.size());
    if (!m_connected)
        return false;
    if (mosquitto_publish(m_client, nullptr, topic.c_str(), size, payload.data(), 0, retain) != MOSQ_ERR_SUCCESS)
        return false;
    // Outside a callback libmosquitto writes at once; whatever it left is written here.
    while (mosquitto_want_write(m_client)) {
        if (mosquitto_loop_write(m_client, 1) != MOSQ_ERR_SUCCESS)
            return false;
    }
    return true;
}

void MqttPublisher::onConnect(mosquitto *, void *self, int code)
{
    // Any non-zero code is a refusal and leaves the publisher unconnected.
    static_cast<MqttPublisher *>(self)->m_connected = code == 0;
}
