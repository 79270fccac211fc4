/*
 * Saves a show by reading, changing and replacing it under a lock file beside the show. saveShow
 * reads the current file, applies the caller's operation to it and passes the result to write,
 * which replaces the file through QSaveFile. Any failure, whether from the lock, the read, the
 * operation or the write, comes back as a ShowSaved with its message.
 */
#include "scenes/showsaving.h"

#include "scenes/showjson.h"
#include "scenes/showreading.h"

#include <QJsonDocument>
#include <QLockFile>
#include <QSaveFile>

namespace {

ShowSaved notSaved(const QString &error)
{
    return {false, error};
}

QString lockHolder(const QLockFile &lock)
{
    qint64 pid = 0;
    QString host;
    QString application;
    // When the lock information cannot be read, the holder is named only as "another program".
    if (!lock.getLockInfo(&pid, &host, &application))
        return QStringLiteral("another program");
    return QStringLiteral("%1 (process %2 on %3)").arg(application.isEmpty() ? QStringLiteral("another program") : application)
        .arg(pid).arg(host);
}

ShowSaved write(const QString &path, const Show &show, const ShowSaving &saving)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return notSaved(path + QStringLiteral(": cannot be written: ") + file.errorString());
    // Qt writes U+FEFF as it is, and its parser drops it: written as an escape (the JSON around
    // strings is ASCII) a name keeps it.
    const QByteArray bytes = QJsonDocument(showToJson(show)).toJson(QJsonDocument::Indented)
                                 .replace(QByteArrayLiteral("\xEF\xBB\xBF"), QByteArrayLiteral("\\ufeff"));
    if (file.write(bytes) != bytes.size() || !file.flush())
        return notSaved(path + QStringLiteral(": cannot be written: ") + file.errorString());
    if (saving.written)
        saving.written();
    if (!file.commit())
        return notSaved(path + QStringLiteral(": cannot be written: ") + file.errorString());
    return {true, {}};
}

} // namespace

ShowSaved saveShow(const QString &path, const ShowOperation &operation, const ShowSaving &saving)
{
    QLockFile lock(path + QStringLiteral(".lock"));
    // LockFailedError means another process still held the lock when lockWait ran out; any other
    // error means the lock file could not be made.
    if (!lock.tryLock(int(saving.lockWait.count()))) {
        if (lock.error() == QLockFile::LockFailedError)
            return notSaved(path + QStringLiteral(": not saved: ") + lockHolder(lock) + QStringLiteral(" is saving it"));
        return notSaved(path + QStringLiteral(": not saved: the lock file ") + lock.fileName()
                        + QStringLiteral(" cannot be made (is the folder there and writable?)"));
    }
    // The file is read only once the lock is held, so the operation works on the latest saved
    // show; a missing file starts from an empty Show.
    ShowRead current = readShow(path);
    if (current.status == ShowRead::Status::Failed)
        return notSaved(current.error + QStringLiteral(" (left as it is)"));
    Show show = current.show.value_or(Show{});
    if (Refusal refusal = operation(show))
        return notSaved(*refusal);
    return write(path, show, saving);
}
