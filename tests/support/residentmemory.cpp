/*
 * Reads the VmRSS line from /proc/<pid>/status, which reports kilobytes.
 */
#include "tests/support/residentmemory.h"

#include <QByteArray>
#include <QFile>
#include <QString>

qint64 residentBytes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toLongLong() * 1024;
    }
    return -1;
}

bool residentWithin(qint64 pid, qint64 limitBytes)
{
    const qint64 resident = residentBytes(pid);
    // Requiring more than zero rejects the -1 returned for an unreadable status, even in sanitized
    // builds.
    return resident > 0 && (ProgramsSanitized || resident < limitBytes);
}
