#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

// The unit's side of a loopback connection, port 10001, for the program and for the plain
// POSIX reference alike. It is served by a thread of its own with blocking POSIX calls, so
// that it answers at once, whatever the measured side's event loop is doing, and costs the
// program and the reference the same.
class LoopbackPeer
{
public:
    static constexpr int Port = 10001;

    enum class Role {
        // Reads everything and signals each time another `signalEvery` bytes have arrived.
        Drain,
        // Answers every level or mode command (a line beginning "m" or "s") with "X"; with a
        // `signalEvery`, signals each time another that many lines have arrived, before the "X".
        Acknowledge,
        // A unit: acknowledges as above and takes the levels and mode commanded, and answers
        // "dump" with its state dump; only command lines count towards a signal.
        Unit,
    };

    LoopbackPeer(const std::string &address, Role role, std::size_t signalEvery = 0);
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer &) = delete;
    LoopbackPeer &operator=(const LoopbackPeer &) = delete;

    bool isListening() const { return m_listener >= 0; }
    std::string address() const { return m_address; }

    // Readable once per signal (an eventfd counter); waitForSignal() takes one.
    int signalDescriptor() const { return m_signal; }
    void waitForSignal() const;
    // The same, giving up after `timeoutMs`; false then.
    bool waitForSignal(int timeoutMs) const;
    // When the system put the last line that an acknowledging peer signalled into its receive
    // queue: the moment the bytes were at the peer, whenever its thread got to run.
    std::chrono::system_clock::time_point lastLineArrival() const;
    // When a unit last wrote its "X" for a command: the time just before the write(), the start
    // of what the other side does once the unit has confirmed.
    std::chrono::system_clock::time_point lastAcknowledgement() const;
    // A unit's front panel switched to Remote or Local: its mode report ("s=1", "s=0", as the
    // unit sends it, without a line end) written to the connection from the calling thread.
    // Gives the time just before the write, or nothing when there is no connection.
    std::optional<std::chrono::steady_clock::time_point> reportMode(bool remote);

private:
    void serve();
    void drain(int connection);
    void acknowledge(int connection);
    // Signals once for each `signalEvery` counted in `pending`, taking them off; false if it cannot.
    bool signalPer(std::size_t &pending);
    // A unit's own: takes a level or mode command, and answers "dump".
    void take(const std::string &command);
    bool answerDump(int connection);

    std::string m_address;
    Role m_role;
    std::size_t m_signalEvery;
    int m_listener = -1;
    int m_signal = -1;
    std::atomic<int> m_connection{-1};
    std::atomic<std::int64_t> m_lastLineArrivalNs{0};
    std::atomic<std::int64_t> m_lastAcknowledgementNs{0};
    std::atomic<bool> m_stopping{false};
    // A unit's six positions (0 to 52) and mode, as its state dump reports them.
    char m_positions[6] = {26, 26, 26, 26, 26, 26};
    // Also set by reportMode() on another thread.
    std::atomic<bool> m_remote{true};
    std::thread m_thread;
};
