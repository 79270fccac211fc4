#include "tests/hostile/memoryinuse.h"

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

#elif defined(__GLIBC__)
#include <malloc.h>

qint64 memoryInUse()
{
    // Every arena's blocks in use, plus the large blocks mapped on their own.
    const struct mallinfo2 info = ::mallinfo2();
    return static_cast<qint64>(info.uordblks + info.hblkhd);
}

#else
#error "memoryInUse() needs the sanitizer runtime or glibc"
#endif
