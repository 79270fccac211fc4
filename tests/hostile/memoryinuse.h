#pragma once

#include <QtGlobal>

// The bytes this process's heap has handed out and not taken back. Not the resident set:
// freed blocks that the allocator keeps for reuse (glibc's arenas, the sanitizer's
// quarantine) would look like growth.
qint64 memoryInUse();
