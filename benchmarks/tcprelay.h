#pragma once

#include <string>
#include <thread>

// The least a service passing a controller's commands on to its unit could do, for where the
// time of the unit port's figure goes: a thread of its own with blocking POSIX calls listens on
// ADDRESS:PORT for one controller, connects to the unit when it comes, and passes each side's
// bytes to the other as they arrive. No parsing, no session, no pacing of the unit's replies.
class TcpRelay
{
public:
    TcpRelay(const std::string &address, int port, const std::string &unitAddress, int unitPort);
    ~TcpRelay();
    TcpRelay(const TcpRelay &) = delete;
    TcpRelay &operator=(const TcpRelay &) = delete;

    bool isListening() const { return m_thread.joinable(); }

private:
    void serve(const std::string &unitAddress, int unitPort);
    // Passes the controller's and the unit's bytes to each other until either closes.
    void pass(int controller, int unit);

    int m_listener = -1;
    int m_stop = -1;
    std::thread m_thread;
};
