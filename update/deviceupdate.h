#pragma once

#include "update/updatecontrols.h"
#include "update/format/recordtable.h"

#include <QObject>

class UpdateImport;
class UpdateTransfer;

// The device update: the record table, its import ("Import File") and its transfer
// ("Send update to device").
class DeviceUpdate : public QObject
{
    Q_OBJECT

public:
    DeviceUpdate(const UpdateControls &controls, QObject *parent = nullptr);

    const updatefile::RecordTable &table() const { return m_table; }
    UpdateImport &import() { return *m_import; }
    UpdateTransfer &transfer() { return *m_transfer; }

private:
    updatefile::RecordTable m_table;
    UpdateImport *m_import;
    UpdateTransfer *m_transfer;
};
