/*
 * A UDP socket bound to a given address on a port the kernel picks, with receive time stamps
 * switched on, that sends datagrams and reads them back with their arrival time. receive waits
 * with poll and then reads through receiveStamped; drain throws away whatever is queued.
 */
#include "benchmarks/udpendpoint.h"

#include "benchmarks/sockettools.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

UdpEndpoint::UdpEndpoint(const std::string &address)
{
    sockaddr_in where{};
    const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    // Port 0 lets the kernel choose; SO_TIMESTAMPNS is what gives receiveStamped the kernel's
    // arrival time.
    if (socket < 0 || !ipv4Address(address, 0, where)
        || ::bind(socket, reinterpret_cast<const sockaddr *>(&where), sizeof where) != 0
        || ::setsockopt(socket, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0) {
        if (socket >= 0)
            ::close(socket);
        return;
    }
    socklen_t size = sizeof where;
    // Reads back the port the kernel assigned; if this fails, m_port is not set.
    if (::getsockname(socket, reinterpret_cast<sockaddr *>(&where), &size) == 0)
        m_port = ntohs(where.sin_port);
    m_socket = socket;
}

UdpEndpoint::~UdpEndpoint()
{
    if (m_socket >= 0)
        ::close(m_socket);
}

bool UdpEndpoint::sendTo(const std::string &address, int port, const std::string &packet)
{
    sockaddr_in where{};
    return ipv4Address(address, port, where)
           && ::sendto(m_socket, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr *>(&where), sizeof where)
                  == static_cast<ssize_t>(packet.size());
}

std::optional<UdpEndpoint::Datagram> UdpEndpoint::receive(int timeoutMs)
{
    pollfd readable{m_socket, POLLIN, 0};
    int ready = 0;
    while ((ready = ::poll(&readable, 1, timeoutMs)) < 0 && errno == EINTR) {
    }
    // 0 means the timeout passed and anything else below 1 a poll error.
    if (ready != 1)
        return std::nullopt;
    // 65536 bytes covers the largest UDP payload, so a datagram is never cut short.
    char buffer[65536];
    const StampedRead read = receiveStamped(m_socket, buffer, sizeof buffer);
    if (read.got < 0)
        return std::nullopt;
    Datagram datagram{std::string(buffer, static_cast<std::size_t>(read.got)), read.arrival};
    return datagram;
}

void UdpEndpoint::drain()
{
    char buffer[65536];
    // MSG_DONTWAIT makes recv fail once the queue is empty, ending the loop; each call discards
    // one whole datagram.
    while (::recv(m_socket, buffer, sizeof buffer, MSG_DONTWAIT) >= 0) {
    }
}
