#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct mosquitto;
struct mosquitto_message;

// A subscriber on libmosquitto with a network thread of its own (libmosquitto's), which takes the
// time each message is handed to it, whatever the benchmark's thread is doing; the benchmark takes
// the messages in the order they came.
class MqttSubscriber
{
public:
    struct Message
    {
        std::string topic;
        std::string payload;
        std::chrono::steady_clock::time_point arrival;
        // The same moment on the clock of the system's receive time stamps.
        std::chrono::system_clock::time_point wallArrival;
    };

    explicit MqttSubscriber(const std::string &clientId);
    ~MqttSubscriber();
    MqttSubscriber(const MqttSubscriber &) = delete;
    MqttSubscriber &operator=(const MqttSubscriber &) = delete;

    // Connects and subscribes to each filter, waiting for the broker to confirm every one; false
    // if it did not within `limitMs`.
    bool subscribe(const std::string &address, int port, const std::vector<std::string> &filters, int limitMs);
    // The next message, waiting at most `limitMs`; none then.
    std::optional<Message> next(int limitMs);
    // The next message on `topic` with `payload`, passing over every other; none after `limitMs`.
    std::optional<Message> waitFor(const std::string &topic, const std::string &payload, int limitMs);
    // The next message on `topic`, whatever it says, passing over every other.
    std::optional<Message> waitForTopic(const std::string &topic, int limitMs);
    // Drops every message already taken.
    void forget();

private:
    template <typename Wanted>
    std::optional<Message> waitUntil(Wanted wanted, int limitMs);
    static void onConnect(mosquitto *, void *self, int code);
    static void onSubscribe(mosquitto *, void *self, int mid, int count, const int *granted);
    static void onMessage(mosquitto *, void *self, const mosquitto_message *message);

    mosquitto *m_client = nullptr;
    bool m_looping = false;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Message> m_messages;
    bool m_connected = false;
    int m_subscribed = 0;
};
