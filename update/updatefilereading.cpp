#include "update/updatefilereading.h"

#include "update/format/fileimport.h"

#include <QFile>
#include <QFileInfo>

namespace {

// Hidden files count as missing, and so does anything that is not a plain file: reading
// those would fail or never end.
bool isUpdateFileThere(const QString &path)
{
    const QFileInfo file(path);
    return file.exists() && file.isFile() && !file.isHidden();
}

} // namespace

UpdateFileRead readUpdateFile(const QString &path)
{
    UpdateFileRead result;
    if (!isUpdateFileThere(path))
        return result;

    result.status = UpdateFileRead::Status::Unreadable;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = file.errorString();
        return result;
    }
    QByteArray bytes(static_cast<qsizetype>(updatefile::DecisiveBytes), Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < bytes.size()) {
        const qint64 read = file.read(bytes.data() + filled, bytes.size() - filled);
        if (read < 0) {
            result.error = file.errorString();
            return result;
        }
        if (read == 0)
            break;
        filled += read;
    }
    bytes.truncate(filled);
    result.status = UpdateFileRead::Status::Read;
    result.bytes = bytes;
    return result;
}
