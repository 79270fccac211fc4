#include "update/deviceupdate.h"

#include "update/updateimport.h"
#include "update/updatetransfer.h"

#include <QPushButton>

DeviceUpdate::DeviceUpdate(const UpdateControls &controls, QObject *parent)
    : QObject(parent)
    , m_import(new UpdateImport(controls, m_table, this))
    , m_transfer(new UpdateTransfer(controls, m_table, this))
{
    connect(controls.Command1, &QPushButton::clicked, m_import, &UpdateImport::Command1_Click);
    connect(controls.Command2, &QPushButton::clicked, m_transfer, &UpdateTransfer::Command2_Click);
}
