/*
 * Drives an UpdateImport without a window: each import first queues the dialog's answer in the
 * scripted prompts and then runs, and every line it prints is appended to printed.
 */
#include "tests/support/importrig.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

ImportRig::ImportRig(ScriptedPrompts &answers)
    : prompts(answers)
    , import(update, answers, [this](const QByteArray &line) { printed << line; },
             QCoreApplication::applicationDirPath())
{
}

void ImportRig::importFile(const QString &path)
{
    prompts.answerNextOpenWith(path);
    import.importFile();
}

bool ImportRig::importBytes(const QString &directory, const QByteArray &bytes)
{
    // The counter makes each name new (update1.vxu, update2.vxu, and so on), and Truncate
    // overwrites any leftover file with the same name.
    const QString path = QDir(directory).filePath(QStringLiteral("update%1.vxu").arg(++m_files));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    importFile(path);
    // Reports the shared update's imported state once this import has run.
    return update.isImported();
}
