/*
 * A TCP peer on one loopback address, served by its own thread. The constructor binds and listens,
 * then the thread accepts one connection at a time and either drains it or reads it line by line,
 * answering commands with "X". Progress reaches the measuring thread through an eventfd counter,
 * bumped once per `m_signalEvery` bytes or lines, and through atomic nanosecond stamps of the last
 * line's receive time and the last acknowledgement. The destructor sets m_stopping and shuts down
 * the listener and any live connection so the blocking calls return, then joins the thread before
 * closing descriptors. A unit also keeps six positions and a mode, set by commands and by
 * reportMode(), and writes them out when asked for "dump".
 */
#include "benchmarks/loopbackpeer.h"

#include "benchmarks/sockettools.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <vector>

LoopbackPeer::LoopbackPeer(const std::string &address, Role role, std::size_t signalEvery)
    : m_address(address)
    , m_role(role)
    , m_signalEvery(signalEvery)
    , m_signal(::eventfd(0, EFD_CLOEXEC))
{
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(Port);
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int reuse = 1;
    // On any failure m_listener stays -1, so isListening() is false and no thread starts; an open
    // m_signal is still closed by the destructor.
    if (listener < 0 || ::inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1
        || ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0
        || ::bind(listener, reinterpret_cast<const sockaddr *>(&where), sizeof where) != 0
        || ::listen(listener, 4) != 0 || m_signal < 0) {
        if (listener >= 0)
            ::close(listener);
        return;
    }
    m_listener = listener;
    // Started only after m_listener is set, since serve() reads it.
    m_thread = std::thread([this] { serve(); });
}

LoopbackPeer::~LoopbackPeer()
{
    // Set before the shutdowns, so serve() sees it once accept or read returns.
    m_stopping = true;
    if (m_listener >= 0)
        ::shutdown(m_listener, SHUT_RDWR);
    // Shut down, not closed: the serving thread owns the descriptor and closes it itself, while
    // shutdown makes its blocking read return.
    if (const int connection = m_connection.load(); connection >= 0)
        ::shutdown(connection, SHUT_RDWR);
    // Joined before the listener is closed, so the thread never calls accept on a closed
    // descriptor.
    if (m_thread.joinable())
        m_thread.join();
    if (m_listener >= 0)
        ::close(m_listener);
    if (m_signal >= 0)
        ::close(m_signal);
}

void LoopbackPeer::waitForSignal() const
{
    std::uint64_t count = 0;
    while (::read(m_signal, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

bool LoopbackPeer::waitForSignal(int timeoutMs) const
{
    pollfd readable{m_signal, POLLIN, 0};
    int ready = 0;
    // An interrupted poll starts again with the full `timeoutMs`.
    while ((ready = ::poll(&readable, 1, timeoutMs)) < 0 && errno == EINTR) {
    }
    // Zero means the time ran out; when it is 1, the read below finds the counter set and does not
    // block.
    if (ready != 1)
        return false;
    waitForSignal();
    return true;
}

std::chrono::system_clock::time_point LoopbackPeer::lastAcknowledgement() const
{
    // The stamp is kept as nanoseconds since the epoch in an atomic; before any acknowledgement it
    // is 0, the epoch itself.
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(m_lastAcknowledgementNs)));
}

std::chrono::system_clock::time_point LoopbackPeer::lastLineArrival() const
{
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(m_lastLineArrivalNs)));
}

std::optional<std::chrono::steady_clock::time_point> LoopbackPeer::reportMode(bool remote)
{
    const int connection = m_connection.load();
    if (connection < 0)
        return std::nullopt;
    // Timed first: a state dump that the serving thread sends after the mode is taken tells
    // the change too, and must not come before the moment it is timed from.
    const auto start = std::chrono::steady_clock::now();
    m_remote = remote;
    // One write of three bytes goes whole, never inside the serving thread's "X" or dump.
    if (::write(connection, remote ? "s=1" : "s=0", 3) != 3)
        return std::nullopt;
    return start;
}

bool LoopbackPeer::signalPer(std::size_t &pending)
{
    // With `m_signalEvery` 3 and `pending` 7 it writes twice and leaves 1; with `m_signalEvery` 0
    // it never writes.
    for (; m_signalEvery > 0 && pending >= m_signalEvery; pending -= m_signalEvery) {
        const std::uint64_t one = 1;
        if (::write(m_signal, &one, sizeof one) < 0)
            return false;
    }
    return true;
}

void LoopbackPeer::serve()
{
    while (!m_stopping) {
        const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        // The destructor's shutdown of the listener makes accept fail, which ends the thread.
        if (connection < 0)
            return;
        // No Nagle delay for the one-byte "X", and the receive time stamps that receiveStamped()
        // reads.
        const int on = 1;
        ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        ::setsockopt(connection, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
        m_connection = connection;
        // The destructor may have missed the connection just stored: look again.
        if (!m_stopping) {
            if (m_role == Role::Drain)
                drain(connection);
            else
                acknowledge(connection);
        }
        // Cleared before the close, so the destructor cannot shut down a descriptor number that
        // has been reused.
        m_connection = -1;
        ::close(connection);
    }
}

void LoopbackPeer::drain(int connection)
{
    // The bytes are only counted, never looked at.
    std::vector<char> buffer(1 << 18);
    std::size_t pending = 0;
    for (;;) {
        const ssize_t got = ::read(connection, buffer.data(), buffer.size());
        if (got <= 0)
            return;
        pending += static_cast<std::size_t>(got);
        if (!signalPer(pending))
            return;
    }
}

void LoopbackPeer::acknowledge(int connection)
{
    char buffer[4096];
    std::string line;
    std::size_t lines = 0;
    for (;;) {
        // The bytes with the time the system received them.
        const StampedRead read = receiveStamped(connection, buffer, sizeof buffer);
        const ssize_t got = read.got;
        if (got <= 0)
            return;
        // Every line completed within this read gets the same arrival time.
        const std::int64_t arrival =
            std::chrono::duration_cast<std::chrono::nanoseconds>(read.arrival.time_since_epoch()).count();
        for (ssize_t i = 0; i < got; ++i) {
            // A line can span reads; a "\r" before the "\n" stays in it.
            if (buffer[i] != '\n') {
                line += buffer[i];
                continue;
            }
            const bool isCommand = !line.empty() && (line[0] == 'm' || line[0] == 's');
            const bool isDump = line.rfind("dump", 0) == 0;
            if (m_role == Role::Unit && isCommand)
                take(line);
            line.clear();
            if (m_role == Role::Unit && isDump) {
                if (!answerDump(connection))
                    return;
                continue;
            }
            // A unit skips other lines without counting them; an acknowledging peer counts every
            // line but answers only commands.
            if (m_role == Role::Unit && !isCommand)
                continue;
            m_lastLineArrivalNs = arrival;
            ++lines;
            if (!signalPer(lines))
                return;
            if (isCommand) {
                // Only a unit's, so that the acknowledging peers' round trips stay as they were.
                if (m_role == Role::Unit)
                    m_lastAcknowledgementNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                              std::chrono::system_clock::now().time_since_epoch())
                                              .count();
                // Written after the signal, so the waiting side may wake before the "X" is sent.
                if (::write(connection, "X", 1) != 1)
                    return;
            }
        }
    }
}

void LoopbackPeer::take(const std::string &command)
{
    // "mC=P" with C from 1 to 6, or "s=0" and "s=1".
    if (command.size() >= 4 && command[0] == 'm' && command[1] >= '1' && command[1] <= '6' && command[2] == '=') {
        // "m3=40\r" gives 40 for channel index 2; atoi stops at the "\r". Positions outside 0 to
        // 52 are ignored.
        const int position = std::atoi(command.c_str() + 3);
        if (position >= 0 && position <= 52)
            m_positions[command[1] - '1'] = static_cast<char>(position);
    } else if (command.size() >= 3 && command[0] == 's' && command[1] == '=') {
        m_remote = command[2] == '1';
    }
}

bool LoopbackPeer::answerDump(int connection)
{
    // "d", three characters nobody reads, a character for each position, the mode.
    char dump[11] = {'d', '0', '0', '0'};
    // One byte per channel, '0' plus the position, so no separators are needed.
    for (int channel = 0; channel < 6; ++channel)
        dump[4 + channel] = static_cast<char>('0' + m_positions[channel]);
    dump[10] = m_remote ? '1' : '0';
    // Eleven bytes with no line end; a short write counts as failure.
    return ::write(connection, dump, sizeof dump) == static_cast<ssize_t>(sizeof dump);
}
