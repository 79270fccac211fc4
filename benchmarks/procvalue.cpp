/*
 * Reads a /proc text file whole, finds the first line beginning with the key and returns what
 * follows its colon, trimmed.
 */
#include "benchmarks/procvalue.h"

#include <QByteArray>
#include <QFile>
#include <QList>

QString procValue(const char *file, const char *key)
{
    QFile proc(QString::fromLatin1(file));
    if (!proc.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> lines = proc.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith(key)) {
            const qsizetype colon = line.indexOf(':');
            // Without a colon, indexOf gives -1 and mid(0) returns the whole line.
            return QString::fromLatin1(line.mid(colon + 1)).simplified();
        }
    }
    return {};
}
