/*
 * Builds one line from the online processor count, the processor model read through procValue, the
 * physical memory to one decimal and the first three load average fields, or "unknown" when the
 * load average file cannot be opened.
 */
#include "benchmarks/machine.h"

#include "benchmarks/procvalue.h"

#include <QFile>
#include <QString>

#include <unistd.h>

std::string machineDescription()
{
    // Pages times page size over 2^30: 4194304 pages of 4096 bytes give 16.0.
    const double memoryGiB =
        static_cast<double>(::sysconf(_SC_PHYS_PAGES)) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1 << 30);
    QFile load(QStringLiteral("/proc/loadavg"));
    const QString loadAverage = load.open(QIODevice::ReadOnly) ? QString::fromLatin1(load.readAll()).section(u' ', 0, 2)
                                                               : QStringLiteral("unknown");
    return QStringLiteral("%1 x %2, %3 GiB memory, load average %4")
        .arg(::sysconf(_SC_NPROCESSORS_ONLN))
        .arg(procValue("/proc/cpuinfo", "model name"))
        .arg(memoryGiB, 0, 'f', 1)
        .arg(loadAverage)
        .toStdString();
}
