#pragma once

#include <QString>

// Whether this process holds the file open, deleted since or not: the "nothing left open"
// check after an import. Reads /proc/self/fd.
bool isOpenInThisProcess(const QString &path);
