#include "benchmarks/machine.h"

#include <QFile>
#include <QString>

#include <unistd.h>

namespace {

// The value of the first "key : value" line of a /proc file that starts with `key`.
QString procValue(const char *file, const char *key)
{
    QFile proc(QString::fromLatin1(file));
    if (!proc.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> lines = proc.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith(key)) {
            const qsizetype colon = line.indexOf(':');
            return QString::fromLatin1(line.mid(colon + 1)).simplified();
        }
    }
    return {};
}

} // namespace

std::string machineDescription()
{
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
