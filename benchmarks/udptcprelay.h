#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <netinet/in.h>

// The least a relay from OSC over UDP to a unit over TCP could do, the reference of the
// service's OSC-to-unit figure: a thread of its own with blocking POSIX calls takes each
// datagram "/.../level/C ,i P", writes "mC=P" CR LF to its one connection to the unit at once,
// and reads the unit's "X"s. No checks, no units by name, no held-back commands. Given
// subscribers, it first sends each the datagram as it came, as the service's feedback of the
// change goes out before the command.
class UdpTcpRelay
{
public:
    struct Subscriber
    {
        std::string address;
        int port = 0;
    };

    UdpTcpRelay(const std::string &address, int port, const std::string &unitAddress, int unitPort,
                const std::vector<Subscriber> &subscribers = {});
    ~UdpTcpRelay();
    UdpTcpRelay(const UdpTcpRelay &) = delete;
    UdpTcpRelay &operator=(const UdpTcpRelay &) = delete;

    bool isRunning() const { return m_thread.joinable(); }

    // The level command for an OSC level message, or none when it is not one.
    static std::optional<std::string> levelCommand(std::string_view packet);

private:
    void serve();

    int m_udp = -1;
    int m_tcp = -1;
    int m_stop = -1;
    std::vector<sockaddr_in> m_subscribers;
    std::thread m_thread;
};
