/*
 * Reads the update file whole with POSIX calls, splits it on CR LF and counts lines after the
 * first whose byte pairs sum to 0 mod 256.
 */
#include "benchmarks/minimalreader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

namespace minimalreader {

namespace {

int digit(char character)
{
    const int value = static_cast<unsigned char>(character) - '0';
    // Maps '0'-'9' to 0-9 and uppercase 'A'-'F' to 10-15: 'A' is 65 - 48 = 17, less 7.
    return value > 9 ? value - 7 : value;
}

bool checksumHolds(std::string_view line)
{
    // ":" then digit pairs, the last pair being the checksum: all bytes add up to 0 mod 256.
    unsigned sum = 0;
    // Starts past the ":" and reads pairs at 1-2, 3-4 and so on, ignoring a lone trailing digit.
    for (std::size_t p = 1; p + 1 < line.size(); p += 2)
        sum += static_cast<unsigned>(digit(line[p]) * 16 + digit(line[p + 1]));
    return sum % 256 == 0;
}

std::string readWhole(const std::string &path, bool &ok)
{
    std::string bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    ok = fd >= 0 && ::fstat(fd, &status) == 0;
    if (ok) {
        bytes.resize(static_cast<std::size_t>(status.st_size));
        std::size_t filled = 0;
        while (ok && filled < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
            // An error, or a read of 0 before the size fstat gave is filled, ends the loop with ok
            // false.
            ok = got > 0;
            filled += ok ? static_cast<std::size_t>(got) : 0;
        }
    }
    if (fd >= 0)
        ::close(fd);
    return bytes;
}

} // namespace

int countGoodRecordLines(const std::string &path)
{
    bool ok = false;
    const std::string bytes = readWhole(path, ok);
    if (!ok)
        return -1;
    std::string_view rest = bytes;
    int good = 0;
    bool header = true;
    while (!rest.empty()) {
        const std::size_t end = rest.find("\r\n");
        const std::string_view line = rest.substr(0, end);
        // A last line without CR LF is taken whole and empties the rest.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 2);
        if (!header && checksumHolds(line))
            ++good;
        header = false;
    }
    return good;
}

} // namespace minimalreader
