#pragma once

#include "update/updatecontrols.h"
#include "update/format/recordtable.h"

#include <QObject>
#include <QTimer>

// The "Send update to device" button: send the imported record table to the unit, and tell
// the operator if the connection breaks before all of it has left.
class UpdateTransfer : public QObject
{
    Q_OBJECT

public:
    UpdateTransfer(const UpdateControls &controls, const updatefile::RecordTable &table, QObject *parent = nullptr);

    void Command2_Click();
    void sockMain_ConnectionFailed();

    // True from a transfer until the unit's side has taken every byte queued.
    bool watchingDelivery() const { return m_deliveryCheck.isActive(); }

private:
    void checkDelivery();
    void tellUpdateIncomplete();

    UpdateControls m_controls;
    const updatefile::RecordTable &m_table;
    // Our own poll, apart from the response watchdog: no event tells when the peer has
    // acknowledged the last byte.
    QTimer m_deliveryCheck{this};
};
