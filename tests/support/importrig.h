#pragma once

#include "tests/support/scriptedprompts.h"
#include "update/importedupdate.h"
#include "update/updateimport.h"

#include <QByteArrayList>
#include <QString>

// "Import File" as the window does it, without a window: the file chosen through scripted
// prompts, and every line the import prints recorded rather than drawn.
class ImportRig
{
public:
    explicit ImportRig(ScriptedPrompts &prompts);

    // The operator chooses `path` in the dialog (an empty path: Cancel) and the import runs.
    void importFile(const QString &path);
    // Writes `bytes` as a new file in `directory` and imports it; true if it was imported whole.
    bool importBytes(const QString &directory, const QByteArray &bytes);

    ScriptedPrompts &prompts;
    ImportedUpdate update;
    QByteArrayList printed;
    UpdateImport import;

private:
    int m_files = 0;
};
