#pragma once

#include <QtGlobal>

// The memory this process holds: the resident set, or under AddressSanitizer the bytes its
// heap has handed out, since freed blocks wait in the sanitizer's quarantine and would look
// like growth.
qint64 memoryInUse();
