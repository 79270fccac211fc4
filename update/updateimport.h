#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class ImportedUpdate;
class OperatorPrompts;

// "Import File": choose an update file and read it into the record table.
class UpdateImport
{
public:
    // Prints one line onto the window background at its text position.
    using PrintOnWindow = std::function<void(const QByteArray &line)>;

    // programDirectory: the dialog starts in its "Data" folder.
    UpdateImport(ImportedUpdate &update, OperatorPrompts &prompts, PrintOnWindow printOnWindow,
                 QString programDirectory);

    void importFile();

    // The full path of the file chosen last, set once it was found to exist. Read only to open
    // the file, and by tests.
    QString updateFileName() const { return m_updateFileName; }

private:
    ImportedUpdate &m_update;
    OperatorPrompts &m_prompts;
    PrintOnWindow m_printOnWindow;
    QString m_programDirectory;
    QString m_updateFileName;
};
