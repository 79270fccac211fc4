/*
 * Reads the unacknowledged send count with Linux's SIOCOUTQ, and lets ConnectionHold keep a
 * duplicate descriptor so the count can still be read after Qt has closed its own; off Linux
 * nothing is counted or held.
 */
#include "platform/unacknowledgedbytes.h"

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <unistd.h>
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

ConnectionHold::~ConnectionHold() { release(); }

void ConnectionHold::hold([[maybe_unused]] qintptr socketDescriptor)
{
    // Holding again first lets go of an earlier duplicate, so none is leaked.
    release();
#ifdef Q_OS_LINUX
    if (socketDescriptor >= 0)
        m_descriptor = ::fcntl(static_cast<int>(socketDescriptor), F_DUPFD_CLOEXEC, 0);
#endif
}

std::optional<qint64> ConnectionHold::unacknowledgedBytes() const { return ::unacknowledgedBytes(m_descriptor); }

void ConnectionHold::release()
{
#ifdef Q_OS_LINUX
    if (m_descriptor >= 0)
        ::close(static_cast<int>(m_descriptor));
#endif
    m_descriptor = -1;
}
