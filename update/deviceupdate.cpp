/*
 * Builds the import and the transfer over one shared record table, declared first so that it
 * exists when both are given it. The Import button goes to the import and the Send button to the
 * transfer.
 */
#include "update/deviceupdate.h"

#include <QPushButton>

DeviceUpdate::DeviceUpdate(const UpdateControls &controls, OperatorPrompts &prompts,
                           UpdateImport::PrintOnWindow printOnWindow, QObject *parent)
    : QObject(parent)
    , m_import(controls.Label1, prompts, std::move(printOnWindow), controls.programDirectory, m_table)
    , m_transfer(controls.Label1, controls.Label3, *controls.sockMain, prompts, m_table)
{
    connect(controls.Command1, &QPushButton::clicked, this, [this] { m_import.Command1_Click(); });
    connect(controls.Command2, &QPushButton::clicked, &m_transfer, &UpdateTransfer::Command2_Click);
}
