#pragma once

#include "update/format/recordtable.h"
#include "update/updatecontrols.h"
#include "update/updateimport.h"
#include "update/updatetransfer.h"

#include <QObject>

class OperatorPrompts;

// The device update: the record table, its import ("Import File") and its transfer
// ("Send update to device").
class DeviceUpdate : public QObject
{
    Q_OBJECT

public:
    DeviceUpdate(const UpdateControls &controls, OperatorPrompts &prompts, UpdateImport::PrintOnWindow printOnWindow,
                 QObject *parent = nullptr);

    const updatefile::RecordTable &table() const { return m_table; }
    UpdateImport &import() { return m_import; }
    UpdateTransfer &transfer() { return m_transfer; }

private:
    updatefile::RecordTable m_table;
    UpdateImport m_import;
    UpdateTransfer m_transfer;
};
