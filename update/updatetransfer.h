#pragma once

#include "update/format/recordtable.h"

#include <QObject>
#include <QTimer>

class ClientSocket;
class OperatorPrompts;
class QLabel;

// The "Send update to device" button: send the imported record table to the unit, and tell
// the operator if the connection breaks before all of it has left.
class UpdateTransfer : public QObject
{
    Q_OBJECT

public:
    UpdateTransfer(QLabel *Label1, QLabel *Label3, ClientSocket &sockMain, OperatorPrompts &prompts,
                   const updatefile::RecordTable &table, QObject *parent = nullptr);

    void Command2_Click();
    void sockMain_ConnectionFailed();

    // True from a transfer until the unit's side has taken every byte queued. Read-only, for
    // the tests of the delivery watch.
    bool watchingDelivery() const { return m_deliveryCheck.isActive(); }

signals:
    // A transfer has been handed to the socket; `total` counts whatever was still queued too.
    void deliveryStarted(qint64 total);
    // The unit's host has acknowledged `delivered` bytes of that total.
    void deliveryProgress(qint64 delivered);
    // The watch is over: `complete` when the unit's host has acknowledged every byte, false
    // when the link went down or was replaced first. The unit itself never says it took it.
    void deliveryEnded(bool complete);

private:
    void checkDelivery();
    void endWatch(bool complete);
    void tellUpdateIncomplete();

    QLabel *m_Label1; // import status, read
    QLabel *m_Label3; // link status
    ClientSocket &m_sockMain;
    OperatorPrompts &m_prompts;
    const updatefile::RecordTable &m_table;
    // Our own poll, apart from the response watchdog: no event tells when the peer has
    // acknowledged the last byte.
    QTimer m_deliveryCheck{this};
    qint64 m_total = 0;
};
