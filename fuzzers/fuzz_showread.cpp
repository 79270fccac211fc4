// The show file's reader on a file's bytes, through the save every program makes: a show that
// is read is saved as it was read, fields this program does not know included, and reads back
// the same; a file that is refused is never written, and says where it was refused.
#include "check.h"

#include "scenes/showjson.h"
#include "scenes/showreading.h"
#include "scenes/showsaving.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <chrono>
#include <cstdlib>

namespace {

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One folder for the whole run, on a file system in memory where there is one: every save
// flushes the show to disk.
QString folderTemplate()
{
    if (!std::getenv("TMPDIR") && QDir(QStringLiteral("/dev/shm")).exists())
        return QStringLiteral("/dev/shm/fuzz_showread-XXXXXX");
    return QDir::tempPath() + QStringLiteral("/fuzz_showread-XXXXXX");
}

const QTemporaryDir &folder()
{
    static const QTemporaryDir dir(folderTemplate());
    FUZZ_CHECK(dir.isValid());
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString path = folder().filePath(QStringLiteral("show.json"));
    {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        FUZZ_CHECK(file.write(bytes) == bytes.size());
    }

    const ShowRead read = readShow(path);
    FUZZ_CHECK(read.status != ShowRead::Status::Missing);
    FUZZ_CHECK(read.show.has_value() == (read.status == ShowRead::Status::Read));
    FUZZ_CHECK(read.status == showFromBytes(bytes, path).status);

    // A save that changes nothing: the show goes through the whole save as it was read.
    ShowSaving saving;
    saving.lockWait = std::chrono::milliseconds(0);
    const ShowSaved saved = saveShow(path, [](Show &) { return Refusal(); }, saving);
    // Nothing left beside the show: no lock, no half-written copy.
    FUZZ_CHECK(QDir(folder().path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
               == QStringList{QStringLiteral("show.json")});

    if (read.status == ShowRead::Status::Failed) {
        FUZZ_CHECK(read.error.startsWith(path + u':'));
        FUZZ_CHECK(!saved.saved);
        FUZZ_CHECK(contents(path) == bytes);
        return 0;
    }
    FUZZ_CHECK(saved.saved);
    const QJsonObject shown = showToJson(*read.show);
    // Everything the file held, in its place (a byte order mark is no part of the JSON).
    const QByteArray json = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
    FUZZ_CHECK(shown == QJsonDocument::fromJson(json).object());

    const ShowRead again = readShow(path);
    FUZZ_CHECK(again.status == ShowRead::Status::Read);
    FUZZ_CHECK(showToJson(*again.show) == shown);
    return 0;
}
