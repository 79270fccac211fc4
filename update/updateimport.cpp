/*
 * Runs Import File: it asks for a .vxu file starting in the program's Data folder, reads the
 * file's deciding bytes, decodes them into the shared record table and sets the update's verdict.
 * A missing file leaves the table, the chosen name and the verdict untouched. Any other outcome
 * first puts the fill position back to record 1. It then either marks the update imported, or
 * withdraws it and tells the operator why. The header line is printed on the window whenever the
 * decoder found one, even if the import fails later.
 */
#include "update/updateimport.h"

#include "platform/latin1text.h"
#include "platform/operatorprompts.h"
#include "update/format/fileimport.h"
#include "update/format/texts.h"
#include "update/importedupdate.h"
#include "update/updatefilereading.h"

#include <QDir>

#include <string_view>

UpdateImport::UpdateImport(ImportedUpdate &update, OperatorPrompts &prompts, PrintOnWindow printOnWindow,
                           QString programDirectory)
    : m_update(update)
    , m_prompts(prompts)
    , m_printOnWindow(std::move(printOnWindow))
    , m_programDirectory(std::move(programDirectory))
{
}

void UpdateImport::importFile()
{
    using namespace updatefile;

    OpenFileRequest request;
    request.filter = QStringLiteral("Vexlo update files (*.vxu)| *.vxu");
    request.defaultSuffix = QStringLiteral(".vxu");
    request.existingFilesOnly = true;
    request.initialDirectory =
        QDir::toNativeSeparators(QDir(m_programDirectory).filePath(QStringLiteral("Data")));
    // An empty choice leaves everything as it was.
    const QString chosen = m_prompts.openFile(request);
    if (chosen.isEmpty())
        return;
    const UpdateFileRead file = readUpdateFile(chosen);
    if (file.status == UpdateFileRead::Status::NoSuchName) {
        m_prompts.message(latin1Text(message::NoSuchName));
        return;
    }

    // Kept from here on, because the file exists even if it proves unreadable.
    m_updateFileName = chosen;
    RecordTable &table = m_update.tableToFill();
    // Record 1 is the first slot in use. Lines fill upward from it, and any cell they do not write
    // keeps an earlier import's value.
    table.recordCount = 1;
    if (file.status == UpdateFileRead::Status::Unreadable) {
        // An unreadable file withdraws the verdict with no message of its own.
        m_update.withdrawn();
        return;
    }
    const QByteArray &bytes = file.bytes;
    const ImportOutcome outcome =
        updatefile::importFile(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), table);
    // The header is printed for refused and failed imports too, so the operator sees what file was
    // read.
    if (outcome.end != ImportEnd::NoHeaderLine)
        m_printOnWindow(QByteArray(outcome.headerLine.data(), static_cast<qsizetype>(outcome.headerLine.size())));

    if (outcome.end == ImportEnd::Imported) {
        m_update.imported();
        return;
    }
    // The table now holds part of this file, perhaps mixed with an earlier one: that must
    // never be sent as if it were the earlier, complete import.
    m_update.withdrawn();
    // NoHeaderLine and OverLimit raise no message here, and Imported has already returned above.
    switch (outcome.end) {
    case ImportEnd::HeaderRefused:
        m_prompts.message(latin1Text(message::NotAValidUpdate));
        break;
    case ImportEnd::NotARecordLine:
        m_prompts.message(latin1Text(message::FileNotGood));
        break;
    case ImportEnd::ChecksumRejected:
        m_prompts.message(QString::fromStdString(message::checksumError(outcome.expectedChecksum)));
        break;
    case ImportEnd::NoHeaderLine:
    case ImportEnd::OverLimit:
    case ImportEnd::Imported:
        break;
    }
}
