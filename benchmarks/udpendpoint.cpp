#include "benchmarks/udpendpoint.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

bool addressOf(const std::string &address, int port, sockaddr_in &where)
{
    where = {};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<std::uint16_t>(port));
    return ::inet_pton(AF_INET, address.c_str(), &where.sin_addr) == 1;
}

} // namespace

UdpEndpoint::UdpEndpoint(const std::string &address)
{
    sockaddr_in where{};
    const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    if (socket < 0 || !addressOf(address, 0, where)
        || ::bind(socket, reinterpret_cast<const sockaddr *>(&where), sizeof where) != 0
        || ::setsockopt(socket, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0) {
        if (socket >= 0)
            ::close(socket);
        return;
    }
    socklen_t size = sizeof where;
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
    return addressOf(address, port, where)
           && ::sendto(m_socket, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr *>(&where), sizeof where)
                  == static_cast<ssize_t>(packet.size());
}

std::optional<UdpEndpoint::Datagram> UdpEndpoint::receive(int timeoutMs)
{
    pollfd readable{m_socket, POLLIN, 0};
    int ready = 0;
    while ((ready = ::poll(&readable, 1, timeoutMs)) < 0 && errno == EINTR) {
    }
    if (ready != 1)
        return std::nullopt;
    char buffer[65536];
    iovec into{buffer, sizeof buffer};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
    msghdr message{};
    message.msg_iov = &into;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t got = ::recvmsg(m_socket, &message, 0);
    if (got < 0)
        return std::nullopt;
    Datagram datagram{std::string(buffer, static_cast<std::size_t>(got)), std::chrono::system_clock::now()};
    for (cmsghdr *header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_TIMESTAMPNS) {
            timespec received{};
            std::memcpy(&received, CMSG_DATA(header), sizeof received);
            datagram.arrival = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(received.tv_sec) + std::chrono::nanoseconds(received.tv_nsec)));
        }
    }
    return datagram;
}

void UdpEndpoint::drain()
{
    char buffer[65536];
    while (::recv(m_socket, buffer, sizeof buffer, MSG_DONTWAIT) >= 0) {
    }
}
