/*
 * Reads the drop count from SO_MEMINFO on Linux; otherwise, or when the call fails, gives nullopt.
 */
#include "platform/droppeddatagrams.h"

#ifdef Q_OS_LINUX
#include <linux/sock_diag.h>
#include <sys/socket.h>

#include <array>
#endif

std::optional<std::uint64_t> droppedDatagrams([[maybe_unused]] qintptr socketDescriptor)
{
#ifdef Q_OS_LINUX
    std::array<std::uint32_t, SK_MEMINFO_VARS> meminfo{};
    socklen_t size = sizeof meminfo;
    // The kernel may fill fewer values than the array holds; the drop slot counts only if it was
    // filled.
    if (socketDescriptor >= 0
        && ::getsockopt(static_cast<int>(socketDescriptor), SOL_SOCKET, SO_MEMINFO, meminfo.data(), &size) == 0
        && size > SK_MEMINFO_DROPS * sizeof(std::uint32_t))
        return meminfo[SK_MEMINFO_DROPS];
#endif
    return std::nullopt;
}
