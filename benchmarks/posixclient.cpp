/*
 * Wraps one blocking IPv4 TCP socket. The constructor parses a dotted address, sets TCP_NODELAY
 * and connects, and it keeps the descriptor only if every step succeeds. The write and read loops
 * go on after short transfers until the whole buffer has moved.
 */
#include "benchmarks/posixclient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

PosixClient::PosixClient(const std::string &address, int port)
{
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<std::uint16_t>(port));
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int noDelay = 1;
    // Any failed step closes the socket and leaves m_socket at -1, which isConnected() reports.
    if (socket < 0 || ::inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1
        || ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay) != 0
        || ::connect(socket, reinterpret_cast<const sockaddr *>(&where), sizeof where) != 0) {
        if (socket >= 0)
            ::close(socket);
        return;
    }
    m_socket = socket;
}

PosixClient::~PosixClient()
{
    if (m_socket >= 0)
        ::close(m_socket);
}

bool PosixClient::writeAll(const char *bytes, std::size_t size)
{
    // A blocking socket takes everything in one call unless a signal interrupts it.
    while (size > 0) {
        const ssize_t written = ::write(m_socket, bytes, size);
        // Zero or an error, including one caused by an interrupting signal, counts as failure and
        // is not retried.
        if (written <= 0)
            return false;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool PosixClient::readExactly(char *bytes, std::size_t size)
{
    while (size > 0) {
        const ssize_t got = ::read(m_socket, bytes, size);
        // A result of 0 means the peer closed, so receiving fewer bytes than asked is a failure.
        if (got <= 0)
            return false;
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}
