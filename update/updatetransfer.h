#pragma once

#include "update/format/texts.h"

#include <QElapsedTimer>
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

    // What is known of the last transfer's delivery, counting the update's own bytes alone
    // (bytes queued before it, such as a command not yet taken, go first and are not counted).
    struct Figures
    {
        qint64 size = 0;  // the update's bytes
        qint64 taken = 0; // of those, acknowledged by the unit's host by now
        std::chrono::milliseconds elapsed{0}; // since the update was handed to the socket
        bool unitClosed = false; // the unit closed the connection, which counted its last bytes
    };

    UpdateTransfer(ClientSocket &sockMain, OperatorPrompts &prompts, QObject *parent = nullptr);

    // Gives up a delivery that takes no byte for this long; none: waits as long as the link lasts.
    void setStallTime(std::optional<std::chrono::milliseconds> stall) { m_stallTime = stall; }

    void send(const ImportedUpdate &update);

    // True from a transfer until the unit's side has taken every byte queued. Read-only, for
    // the tests of the delivery watch.
    bool watchingDelivery() const { return m_deliveryCheck.isActive(); }
    // The bytes of the last update the unit's host has acknowledged by now, counted up to the
    // end of the connection if it has ended.
    qint64 taken() const;
    // The last transfer's figures now; its clock stops when its watch ends.
    Figures figures() const;

signals:
    // What the link status shows now.
    void statusShown(updatefile::TransferStatus status);
    // The update's frames, all in one write, have been handed to the socket.
    void framesWritten(const QByteArray &bytes);
    // A transfer of `size` bytes (the update's own) has begun.
    void deliveryStarted(qint64 size);
    // The unit's host has acknowledged `delivered` bytes of the update.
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
    // Bytes queued before the update, which go first.
    qint64 m_queuedBefore = 0;
    qint64 m_size = 0;
    qint64 m_delivered = 0;
    QElapsedTimer m_clock;
    std::chrono::milliseconds m_took{0};
    bool m_unitClosed = false;
};
