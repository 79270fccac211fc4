/*
 * Relays OSC level messages from a bound UDP socket to one TCP connection to a unit, on a thread
 * of its own. The constructor resolves the subscribers and both addresses, opens the two sockets
 * and an eventfd, binds, sets TCP_NODELAY and connects, and only then starts serve(); any failure
 * before that leaves the thread unstarted. serve() waits on all three descriptors. It forwards
 * each datagram to every subscriber, then sends the command that levelCommand derives from it, and
 * reads and drops the unit's replies. The destructor stops the thread through the eventfd before
 * it closes the descriptors.
 */
#include "benchmarks/udptcprelay.h"

#include "benchmarks/sockettools.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace {

// OSC pads each string with zeros to a multiple of four bytes.
std::size_t paddedEnd(std::string_view packet, std::size_t start)
{
    const std::size_t zero = packet.find('\0', start);
    // Rounds the end of the string up to a whole four-byte word: a zero at 10 or at 11 gives 12,
    // and a zero at 12 gives 16. It gives npos when the packet has no zero at all.
    return zero == std::string_view::npos ? zero : (zero / 4 + 1) * 4;
}

} // namespace

UdpTcpRelay::UdpTcpRelay(const std::string &address, int port, const std::string &unitAddress, int unitPort,
                         const std::vector<Subscriber> &subscribers)
{
    for (const Subscriber &subscriber : subscribers) {
        // A subscriber that does not parse ends the constructor before any socket is opened, so
        // the relay never runs.
        if (!ipv4Address(subscriber.address, subscriber.port, m_subscribers.emplace_back()))
            return;
    }
    sockaddr_in where{};
    sockaddr_in unit{};
    m_udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    m_tcp = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    m_stop = ::eventfd(0, EFD_CLOEXEC);
    const int on = 1;
    if (m_udp < 0 || m_tcp < 0 || m_stop < 0 || !ipv4Address(address, port, where) || !ipv4Address(unitAddress, unitPort, unit)
        || ::bind(m_udp, reinterpret_cast<const sockaddr *>(&where), sizeof where) != 0
        || ::setsockopt(m_tcp, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0
        || ::connect(m_tcp, reinterpret_cast<const sockaddr *>(&unit), sizeof unit) != 0)
        return;
    // The thread starts last, so serve() finds every descriptor and subscriber in place;
    // isRunning() reports whether this point was reached.
    m_thread = std::thread([this] { serve(); });
}

UdpTcpRelay::~UdpTcpRelay()
{
    if (m_thread.joinable()) {
        const std::uint64_t one = 1;
        // The eventfd becoming readable is serve()'s signal to return. If the write fails, a join
        // could block forever, so the thread is detached instead.
        if (::write(m_stop, &one, sizeof one) == sizeof one)
            m_thread.join();
        else
            m_thread.detach();
    }
    for (int descriptor : {m_udp, m_tcp, m_stop}) {
        if (descriptor >= 0)
            ::close(descriptor);
    }
}

std::optional<std::string> UdpTcpRelay::levelCommand(std::string_view packet)
{
    // "/.../level/C", then ",i", then the position as a big-endian int32.
    const std::size_t tags = paddedEnd(packet, 0);
    const std::size_t address = packet.find('\0');
    // For "/klv640/1/level/3" the zero is at 17, so substr(9, 7) is "/level/" and the channel is
    // packet[16]. The type tags take four bytes and the int32 takes four more, hence tags + 8.
    if (tags == std::string_view::npos || address < 8 || packet.substr(address - 8, 7) != "/level/"
        || packet.substr(tags, 3) != std::string_view(",i\0", 3) || packet.size() < tags + 8)
        return std::nullopt;
    const auto byte = [&](std::size_t at) { return static_cast<std::uint32_t>(static_cast<unsigned char>(packet[at])); };
    const std::size_t value = tags + 4;
    // The bytes 00 00 00 14 give 20, which makes "m3=20" CR LF.
    const auto position = static_cast<std::int32_t>(byte(value) << 24 | byte(value + 1) << 16 | byte(value + 2) << 8 | byte(value + 3));
    return std::string{'m', packet[address - 1], '='} + std::to_string(position) + "\r\n";
}

void UdpTcpRelay::serve()
{
    char buffer[65536];
    for (;;) {
        pollfd ready[3] = {{m_udp, POLLIN, 0}, {m_tcp, POLLIN, 0}, {m_stop, POLLIN, 0}};
        // With no timeout, poll blocks until a descriptor is ready. An interrupting signal retries
        // the wait, and any other error ends the thread.
        if (::poll(ready, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // The stop signal is checked before the sockets, so datagrams still waiting are not
        // relayed once it is set.
        if (ready[2].revents != 0)
            return;
        if (ready[0].revents & POLLIN) {
            const ssize_t got = ::recv(m_udp, buffer, sizeof buffer, 0);
            if (got > 0) {
                for (const sockaddr_in &subscriber : m_subscribers)
                    ::sendto(m_udp, buffer, static_cast<std::size_t>(got), 0, reinterpret_cast<const sockaddr *>(&subscriber),
                             sizeof subscriber);
                // The subscribers get the datagram before the unit gets the command. A short or
                // failed write to the unit ends the thread.
                if (const auto command = levelCommand(std::string_view(buffer, static_cast<std::size_t>(got)));
                    command && ::write(m_tcp, command->data(), command->size()) != static_cast<ssize_t>(command->size()))
                    return;
            }
        }
        // The unit's "X"s, read and dropped.
        if (ready[1].revents != 0 && ::recv(m_tcp, buffer, sizeof buffer, 0) <= 0)
            return;
    }
}
