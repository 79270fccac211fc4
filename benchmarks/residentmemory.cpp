#include "benchmarks/residentmemory.h"

#include "benchmarks/procvalue.h"

#include <QFile>

namespace residentmemory {

namespace {

double statusMiB(const char *key)
{
    // "12345 kB"
    return procValue("/proc/self/status", key).section(u' ', 0, 0).toDouble() / 1024.0;
}

} // namespace

double nowMiB() { return statusMiB("VmRSS"); }

double peakMiB() { return statusMiB("VmHWM"); }

bool restartPeak()
{
    // Linux resets the high-water mark when "5" is written here.
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

} // namespace residentmemory
