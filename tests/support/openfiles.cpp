/*
 * Walks this process's descriptor links in /proc/self/fd and compares each target with the given
 * path.
 */
#include "tests/support/openfiles.h"

#include <QDir>
#include <QFileInfo>

bool isOpenInThisProcess(const QString &path)
{
    const QString name = QFileInfo(path).absoluteFilePath();
    const QString canonical = QFileInfo(path).canonicalFilePath();
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    for (const QFileInfo &entry : descriptors.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = entry.symLinkTarget();
        // Linux appends " (deleted)" to the target of an unlinked file. The canonical form catches
        // paths reached through symlinks and is skipped when empty, which happens once the file is
        // gone.
        if (target == name || target == name + QStringLiteral(" (deleted)")
            || (!canonical.isEmpty() && target == canonical))
            return true;
    }
    return false;
}
