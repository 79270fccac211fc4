#pragma once

#include "update/updatecontrols.h"
#include "update/format/recordtable.h"

#include <QObject>
#include <QString>

// The "Import File" button: choose an update file and read it into the record table.
class UpdateImport : public QObject
{
    Q_OBJECT

public:
    UpdateImport(const UpdateControls &controls, updatefile::RecordTable &table, QObject *parent = nullptr);

    void Command1_Click();

    // The full path of the file chosen last, set once it was found to exist.
    QString updateFileName() const { return m_updateFileName; }

private:
    void withdrawEarlierImport();

    UpdateControls m_controls;
    updatefile::RecordTable &m_table;
    QString m_updateFileName;
};
