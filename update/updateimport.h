#pragma once

#include "update/format/recordtable.h"

#include <QByteArray>
#include <QString>

#include <functional>

class OperatorPrompts;
class QLabel;

// The "Import File" button: choose an update file and read it into the record table.
class UpdateImport
{
public:
    // Prints one line onto the window background at its text position.
    using PrintOnWindow = std::function<void(const QByteArray &line)>;

    // programDirectory: the dialog starts in its "Data" folder.
    UpdateImport(QLabel *Label1, OperatorPrompts &prompts, PrintOnWindow printOnWindow, QString programDirectory,
                 updatefile::RecordTable &table);

    void Command1_Click();

    // The full path of the file chosen last, set once it was found to exist. Read only to open
    // the file, and by tests.
    QString updateFileName() const { return m_updateFileName; }

private:
    void withdrawEarlierImport();

    QLabel *m_Label1;
    OperatorPrompts &m_prompts;
    PrintOnWindow m_printOnWindow;
    QString m_programDirectory;
    updatefile::RecordTable &m_table;
    QString m_updateFileName;
};
