/*
 * Sets SO_RCVBUF on Unix systems; elsewhere, or for a negative descriptor, answers false.
 */
#include "platform/receivebuffer.h"

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#endif

bool setReceiveBuffer([[maybe_unused]] qintptr socketDescriptor, [[maybe_unused]] int bytes)
{
#ifdef Q_OS_UNIX
    return socketDescriptor >= 0
           && ::setsockopt(static_cast<int>(socketDescriptor), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) == 0;
#else
    return false;
#endif
}
