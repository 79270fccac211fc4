/*
 * Small POSIX helpers the benchmarks share: building an IPv4 socket address from text, reading a
 * socket together with the kernel's receive time stamp, finding a TCP connection's descriptor
 * among the process's open descriptors, and waiting until each descriptor of a set has had an
 * event. The functions keep no state between calls and each stands alone. receiveStamped finds a
 * kernel stamp only on a socket where SO_TIMESTAMPNS has been switched on.
 */
#include "benchmarks/sockettools.h"

#include <QDeadlineTimer>

#include <arpa/inet.h>
#include <dirent.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

bool ipv4Address(const std::string &address, int port, sockaddr_in &where)
{
    where = {};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<std::uint16_t>(port));
    // inet_pton returns 1 only for a well-formed dotted address, 0 for other text and -1 for an
    // unsupported family, so both of the latter count as failure and leave `where` with family and
    // port set but no address.
    return ::inet_pton(AF_INET, address.c_str(), &where.sin_addr) == 1;
}

StampedRead receiveStamped(int socket, char *buffer, std::size_t size)
{
    iovec into{buffer, size};
    // Room for exactly one control message carrying a timespec; alignas keeps the cmsghdr that
    // CMSG_FIRSTHDR points into properly aligned.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
    msghdr message{};
    message.msg_iov = &into;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // The wall-clock time is taken right after the read as the fallback arrival, kept when no
    // stamp comes back.
    StampedRead read{::recvmsg(socket, &message, 0), std::chrono::system_clock::now()};
    if (read.got < 0)
        return read;
    for (cmsghdr *header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_TIMESTAMPNS) {
            timespec received{};
            // Copied with memcpy rather than read through a cast, because CMSG_DATA need not be
            // aligned for a timespec.
            std::memcpy(&received, CMSG_DATA(header), sizeof received);
            // Seconds plus nanoseconds since the epoch become system_clock ticks, truncated if the
            // tick is coarser; {5, 250000000} becomes 5.25 s after the epoch.
            read.arrival = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(received.tv_sec) + std::chrono::nanoseconds(received.tv_nsec)));
        }
    }
    return read;
}

int connectionDescriptor(int localPort, int peerPort)
{
    // Lists this process's own descriptors through procfs, so it works on Linux only; -1 when the
    // directory cannot be opened.
    DIR *descriptors = ::opendir("/proc/self/fd");
    if (!descriptors)
        return -1;
    int found = -1;
    while (const dirent *entry = ::readdir(descriptors)) {
        const int descriptor = std::atoi(entry->d_name);
        sockaddr_in local{};
        sockaddr_in peer{};
        socklen_t localSize = sizeof local;
        socklen_t peerSize = sizeof peer;
        // Skips "." and "..", the directory's own descriptor, and any descriptor that is not a
        // connected socket (getsockname or getpeername fails).
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9' || descriptor == ::dirfd(descriptors)
            || ::getsockname(descriptor, reinterpret_cast<sockaddr *>(&local), &localSize) != 0
            || ::getpeername(descriptor, reinterpret_cast<sockaddr *>(&peer), &peerSize) != 0)
            continue;
        // Ports are compared in host order and the first match wins.
        if (local.sin_family == AF_INET && ntohs(local.sin_port) == localPort && ntohs(peer.sin_port) == peerPort) {
            found = descriptor;
            break;
        }
    }
    ::closedir(descriptors);
    return found;
}

bool pollUntilEachReady(std::vector<pollfd> &waiting, int limitMs)
{
    // One deadline for the whole wait, so repeated polls share limitMs rather than each getting it
    // afresh; a negative limitMs never expires, giving poll -1 and no limit.
    const QDeadlineTimer deadline(limitMs);
    while (!waiting.empty()) {
        const int ready = ::poll(waiting.data(), waiting.size(), static_cast<int>(deadline.remainingTime()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        // Drops each descriptor that reported anything, errors and hang-ups included, so the next
        // poll waits only on the rest; on success the caller's vector ends empty.
        std::erase_if(waiting, [](const pollfd &each) { return each.revents != 0; });
    }
    return true;
}
