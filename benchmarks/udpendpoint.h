#pragma once

#include <chrono>
#include <optional>
#include <string>

// A blocking POSIX UDP socket on a loopback address of its own: sends OSC packets and takes
// datagrams with the time the system received each.
class UdpEndpoint
{
public:
    struct Datagram
    {
        std::string bytes;
        std::chrono::system_clock::time_point arrival;
    };

    explicit UdpEndpoint(const std::string &address);
    ~UdpEndpoint();
    UdpEndpoint(const UdpEndpoint &) = delete;
    UdpEndpoint &operator=(const UdpEndpoint &) = delete;

    bool isOpen() const { return m_socket >= 0; }
    // The port the system gave it.
    int port() const { return m_port; }
    bool sendTo(const std::string &address, int port, const std::string &packet);
    // The next datagram, waiting at most `timeoutMs`; none then.
    std::optional<Datagram> receive(int timeoutMs);
    // Drops every datagram already waiting.
    void drain();

private:
    int m_socket = -1;
    int m_port = 0;
};
