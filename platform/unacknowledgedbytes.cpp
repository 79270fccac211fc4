#include "platform/unacknowledgedbytes.h"

#ifdef Q_OS_LINUX
#include <linux/sockios.h>
#include <sys/ioctl.h>
#endif

std::optional<qint64> unacknowledgedBytes([[maybe_unused]] qintptr socketDescriptor)
{
#ifdef Q_OS_LINUX
    int unacknowledged = 0;
    if (socketDescriptor >= 0 && ::ioctl(static_cast<int>(socketDescriptor), SIOCOUTQ, &unacknowledged) == 0)
        return unacknowledged;
#endif
    return std::nullopt;
}

bool systemCountsUnacknowledgedBytes()
{
#ifdef Q_OS_LINUX
    return true;
#else
    return false;
#endif
}
