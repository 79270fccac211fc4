/*
 * A one-shot TCP relay. The constructor opens a listening socket and an eventfd, and starts the
 * serving thread only when all of its setup succeeds. The thread waits for one controller or the
 * stop signal, then connects to the unit and copies bytes both ways until either side closes.
 * Every poll in the thread also watches the eventfd, which the destructor writes to end it.
 */
#include "benchmarks/tcprelay.h"

#include "benchmarks/sockettools.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

namespace {

// Loops because write may take fewer bytes than asked; a zero or failed write ends the relay's
// copying.
bool writeAll(int socket, const char *bytes, ssize_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(socket, bytes, static_cast<std::size_t>(size));
        if (written <= 0)
            return false;
        bytes += written;
        size -= written;
    }
    return true;
}

} // namespace

TcpRelay::TcpRelay(const std::string &address, int port, const std::string &unitAddress, int unitPort)
{
    sockaddr_in where{};
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    m_stop = ::eventfd(0, EFD_CLOEXEC);
    const int on = 1;
    // Any failure returns before the thread starts, so isListening reports false; the destructor
    // closes whichever descriptors did open. The backlog of 1 matches the single controller
    // served.
    if (m_listener < 0 || m_stop < 0 || !ipv4Address(address, port, where)
        || ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0
        || ::bind(m_listener, reinterpret_cast<const sockaddr *>(&where), sizeof where) != 0 || ::listen(m_listener, 1) != 0)
        return;
    m_thread = std::thread([this, unitAddress, unitPort] { serve(unitAddress, unitPort); });
}

TcpRelay::~TcpRelay()
{
    if (m_thread.joinable()) {
        const std::uint64_t one = 1;
        // The eventfd wakes whichever poll the thread is blocked in; if that write fails the
        // thread is detached, since joining it could then block for ever.
        if (::write(m_stop, &one, sizeof one) == sizeof one)
            m_thread.join();
        else
            m_thread.detach();
    }
    for (int descriptor : {m_listener, m_stop}) {
        if (descriptor >= 0)
            ::close(descriptor);
    }
}

void TcpRelay::serve(const std::string &unitAddress, int unitPort)
{
    pollfd waiting[2] = {{m_listener, POLLIN, 0}, {m_stop, POLLIN, 0}};
    while (::poll(waiting, 2, -1) < 0 && errno == EINTR) {
    }
    // Returns on a stop request, or when poll failed for a reason other than EINTR and left
    // revents at 0: no connection is taken.
    if (waiting[1].revents != 0 || waiting[0].revents == 0)
        return;
    const int controller = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    const int unit = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in where{};
    const int on = 1;
    // TCP_NODELAY on both sockets sends small commands at once instead of letting Nagle's
    // algorithm hold them back; the unit is dialled only once the controller has arrived.
    if (controller >= 0 && unit >= 0 && ipv4Address(unitAddress, unitPort, where)
        && ::setsockopt(controller, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0
        && ::setsockopt(unit, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0
        && ::connect(unit, reinterpret_cast<const sockaddr *>(&where), sizeof where) == 0)
        pass(controller, unit);
    for (int descriptor : {controller, unit}) {
        if (descriptor >= 0)
            ::close(descriptor);
    }
}

void TcpRelay::pass(int controller, int unit)
{
    char buffer[4096];
    for (;;) {
        pollfd ready[3] = {{controller, POLLIN, 0}, {unit, POLLIN, 0}, {m_stop, POLLIN, 0}};
        if (::poll(ready, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (ready[2].revents != 0)
            return;
        // Index 0 is the controller's readiness and its bytes go to the unit; index 1 is the
        // reverse.
        for (const auto &[from, to] : {std::pair{0, unit}, std::pair{1, controller}}) {
            if (ready[from].revents == 0)
                continue;
            const ssize_t got = ::recv(ready[from].fd, buffer, sizeof buffer, 0);
            // A zero read means that side closed, which ends the relay; a hang-up or error also
            // shows in revents and ends here through the failing recv.
            if (got <= 0 || !writeAll(to, buffer, got))
                return;
        }
    }
}
