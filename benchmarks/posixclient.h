#pragma once

#include <cstddef>
#include <string>

// The plainest client of a loopback peer: one blocking POSIX socket with TCP_NODELAY, the
// reference that the program's socket path is measured against.
class PosixClient
{
public:
    PosixClient(const std::string &address, int port);
    ~PosixClient();
    PosixClient(const PosixClient &) = delete;
    PosixClient &operator=(const PosixClient &) = delete;

    bool isConnected() const { return m_socket >= 0; }
    // Hands all bytes to the kernel in one call; false on failure.
    bool writeAll(const char *bytes, std::size_t size);
    // Reads exactly `size` bytes; false on failure or end of stream.
    bool readExactly(char *bytes, std::size_t size);

private:
    int m_socket = -1;
};
