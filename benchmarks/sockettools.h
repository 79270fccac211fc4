#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

// Plain socket calls the benchmarks' own peers share.

// An IPv4 address and port as the socket calls take them; false when the text is no address.
bool ipv4Address(const std::string &address, int port, sockaddr_in &where);

// What one read of the socket gave, and when the system received it (SO_TIMESTAMPNS), or the
// time of the read for bytes that came without a time stamp (the first after it was switched on).
struct StampedRead
{
    ssize_t got;
    std::chrono::system_clock::time_point arrival;
};
StampedRead receiveStamped(int socket, char *buffer, std::size_t size);

// The descriptor of this process's TCP connection from local port `localPort` to port
// `peerPort` over IPv4, for waiting on a socket that a Qt class keeps to itself; -1 if none.
int connectionDescriptor(int localPort, int peerPort);

// Blocks until every descriptor of the set has had an event (a socket bytes waiting, a pidfd
// its process ended), taking each off the set as it does; false after `limitMs`.
bool pollUntilEachReady(std::vector<pollfd> &waiting, int limitMs);
