#pragma once

#include <string>

struct mosquitto;

// A publisher on libmosquitto without a thread of its own: once connected, each publish() is
// written to the broker's connection (TCP_NODELAY) from the calling thread before it returns, so
// that the moment just before it is the message's start.
class MqttPublisher
{
public:
    explicit MqttPublisher(const std::string &clientId);
    ~MqttPublisher();
    MqttPublisher(const MqttPublisher &) = delete;
    MqttPublisher &operator=(const MqttPublisher &) = delete;

    // Connects and waits for the broker's acceptance; false if it did not come within `limitMs`.
    bool connect(const std::string &address, int port, int limitMs);
    // At QoS 0; false when it could not be written.
    bool publish(const std::string &topic, const std::string &payload, bool retain);

private:
    static void onConnect(mosquitto *, void *self, int code);

    mosquitto *m_client = nullptr;
    bool m_connected = false;
};
