#pragma once

#include "update/format/texts.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <optional>

class ClientSocket;
class ImportedUpdate;
class OperatorPrompts;

// Sends the imported update over the control connection, then watches the bytes leave: the
// protocol has no acknowledgement for an update, so the most that can be known is that the
// unit's host has taken every byte.
class UpdateTransfer : public QObject
{
    Q_OBJECT

public:
    // How a watch ended.
    enum class Delivery {
        Taken,   // the unit's host acknowledged every byte
        Lost,    // the connection ended first
        Stalled, // no byte taken for the stall time
        Closed,  // this side closed the link
    };

    UpdateTransfer(ClientSocket &sockMain, OperatorPrompts &prompts, QObject *parent = nullptr);

    // Gives up a delivery that takes no byte for this long; none: waits as long as the link lasts.
    void setStallTime(std::optional<std::chrono::milliseconds> stall) { m_stallTime = stall; }

    void send(const ImportedUpdate &update);

    // True from a transfer until the unit's side has taken every byte queued. Read-only, for
    // the tests of the delivery watch.
    bool watchingDelivery() const { return m_deliveryCheck.isActive(); }
    // The bytes of the last transfer the unit's host has acknowledged by now, counted up to the
    // end of the connection if it has ended.
    qint64 taken() const;

signals:
    // What the link status shows now.
    void statusShown(updatefile::TransferStatus status);
    // A transfer has been handed to the socket; `total` counts whatever was still queued too.
    void deliveryStarted(qint64 total);
    // The unit's host has acknowledged `delivered` bytes of that total.
    void deliveryProgress(qint64 delivered);
    // The watch is over, with the bytes acknowledged by then.
    void deliveryEnded(UpdateTransfer::Delivery how, qint64 delivered);

private:
    void checkDelivery();
    void sockMain_ConnectionFailed();
    void endWatch(Delivery how);
    void tellUpdateIncomplete();
    qint64 deliveredNow() const;

    ClientSocket &m_sockMain;
    OperatorPrompts &m_prompts;
    // Our own poll, apart from the response watchdog: no event tells when the peer has
    // acknowledged the last byte.
    QTimer m_deliveryCheck{this};
    QTimer m_stall{this};
    std::optional<std::chrono::milliseconds> m_stallTime;
    qint64 m_total = 0;
    qint64 m_delivered = 0;
};
