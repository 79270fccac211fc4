#include "update/updateimport.h"

#include "platform/operatorprompts.h"
#include "update/format/fileimport.h"
#include "update/importstatus.h"
#include "update/updatefilereading.h"

#include <QDir>
#include <QLabel>

#include <string_view>

UpdateImport::UpdateImport(QLabel *Label1, OperatorPrompts &prompts, PrintOnWindow printOnWindow,
                           QString programDirectory, updatefile::RecordTable &table)
    : m_Label1(Label1)
    , m_prompts(prompts)
    , m_printOnWindow(std::move(printOnWindow))
    , m_programDirectory(std::move(programDirectory))
    , m_table(table)
{
}

void UpdateImport::Command1_Click()
{
    OpenFileRequest request;
    request.filter = QStringLiteral("Vexlo update files (*.vxu)| *.vxu");
    request.defaultSuffix = QStringLiteral(".vxu");
    request.existingFilesOnly = true;
    request.initialDirectory =
        QDir::toNativeSeparators(QDir(m_programDirectory).filePath(QStringLiteral("Data")));
    const QString chosen = m_prompts.openFile(request);
    if (chosen.isEmpty())
        return;
    const UpdateFileRead file = readUpdateFile(chosen);
    if (file.status == UpdateFileRead::Status::NoSuchName) {
        m_prompts.message(QStringLiteral("No such Name"));
        return;
    }

    m_updateFileName = chosen;
    m_table.recordCount = 1;
    if (file.status == UpdateFileRead::Status::Unreadable) {
        withdrawEarlierImport();
        return;
    }
    const QByteArray &bytes = file.bytes;
    const auto outcome =
        updatefile::importFile(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), m_table);
    if (outcome.end != updatefile::ImportEnd::NoHeaderLine)
        m_printOnWindow(QByteArray(outcome.headerLine.data(), static_cast<qsizetype>(outcome.headerLine.size())));

    using updatefile::ImportEnd;
    if (outcome.end == ImportEnd::Imported) {
        m_Label1->setText(ImportStatus::Imported);
        m_Label1->setVisible(true);
        return;
    }
    // The table now holds part of this file, perhaps mixed with an earlier one: that must
    // never be sent as if it were the earlier, complete import.
    withdrawEarlierImport();
    switch (outcome.end) {
    case ImportEnd::HeaderRefused:
        m_prompts.message(QStringLiteral("Not a valid Vexlo update"));
        break;
    case ImportEnd::NotARecordLine:
        m_prompts.message(QStringLiteral("Oh dear, file not good"));
        break;
    case ImportEnd::ChecksumRejected:
        m_prompts.message(QStringLiteral("  File checksum error\rPlease download again")
                          + QString::number(outcome.expectedChecksum));
        break;
    case ImportEnd::NoHeaderLine:
    case ImportEnd::OverLimit:
    case ImportEnd::Imported:
        break;
    }
}

void UpdateImport::withdrawEarlierImport() { m_Label1->setText(ImportStatus::None); }
