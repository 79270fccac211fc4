#include "tests/hostile/memoryinuse.h"

#include <QFile>
#include <QList>

#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define KLV_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KLV_ADDRESS_SANITIZER 1
#endif
#endif

#ifdef KLV_ADDRESS_SANITIZER
#include <cstddef>

// From the sanitizer runtime; GCC ships no header that declares it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();

qint64 memoryInUse() { return static_cast<qint64>(__sanitizer_get_current_allocated_bytes()); }

#else

qint64 memoryInUse()
{
    // statm: total program size, then resident pages.
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    if (fields.size() < 2)
        return -1;
    return fields.at(1).toLongLong() * ::sysconf(_SC_PAGESIZE);
}

#endif
