#include "update/updatetransfer.h"

#include "platform/clientsocket.h"
#include "platform/latin1text.h"
#include "platform/operatorprompts.h"
#include "update/format/frames.h"
#include "update/importedupdate.h"

#include <algorithm>

namespace {

constexpr int DeliveryCheckMs = 20;

} // namespace

UpdateTransfer::UpdateTransfer(ClientSocket &sockMain, OperatorPrompts &prompts, QObject *parent)
    : QObject(parent)
    , m_sockMain(sockMain)
    , m_prompts(prompts)
{
    m_deliveryCheck.setObjectName(QStringLiteral("deliveryCheck"));
    m_deliveryCheck.setInterval(DeliveryCheckMs);
    connect(&m_deliveryCheck, &QTimer::timeout, this, &UpdateTransfer::checkDelivery);
    m_stall.setSingleShot(true);
    connect(&m_stall, &QTimer::timeout, this, [this] {
        checkDelivery();
        if (m_deliveryCheck.isActive())
            endWatch(Delivery::Stalled);
    });
    connect(&m_sockMain, &ClientSocket::connectionFailed, this, &UpdateTransfer::sockMain_ConnectionFailed);
    // A new connection starts with an empty queue, which says nothing of the old one's bytes.
    connect(&m_sockMain, &ClientSocket::connected, this, [this] {
        if (m_deliveryCheck.isActive())
            endWatch(Delivery::Closed);
    });
}

void UpdateTransfer::send(const ImportedUpdate &update)
{
    using updatefile::TransferStatus;
    if (!update.isImported()) {
        m_prompts.message(latin1Text(updatefile::message::PleaseImportFirst));
        return;
    }
    if (m_sockMain.state() != ClientSocket::Connected) {
        emit statusShown(TransferStatus::NotConnectedToHost);
        return;
    }
    const updatefile::RecordTable &table = update.table();
    // Framed straight into the buffer the socket takes, checked on the way.
    QByteArray bytes(static_cast<qsizetype>(updatefile::transferSize(table)), Qt::Uninitialized);
    // All or nothing: a record that cannot go out as it stood in the file stops the transfer
    // before its first byte, since the unit cannot be sent half an update.
    if (const std::optional<int> record = updatefile::writeTransferBytes(table, bytes.data())) {
        m_prompts.message(
            QString::fromStdString(updatefile::message::recordUnsendable(table.origins[*record].fileLine)));
        return;
    }
    emit statusShown(TransferStatus::SendingData);
    m_queuedBefore = m_sockMain.undeliveredBytes();
    m_size = bytes.size();
    m_delivered = 0;
    m_unitClosed = false;
    m_took = {};
    m_clock.start();
    m_sockMain.sendData(bytes);
    emit framesWritten(bytes);
    m_deliveryCheck.start();
    if (m_stallTime)
        m_stall.start(*m_stallTime);
    emit deliveryStarted(m_size);
}

qint64 UpdateTransfer::taken() const { return std::max(m_delivered, deliveredNow()); }

UpdateTransfer::Figures UpdateTransfer::figures() const
{
    const std::chrono::milliseconds elapsed =
        m_deliveryCheck.isActive() ? std::chrono::milliseconds(m_clock.elapsed()) : m_took;
    return {m_size, taken(), elapsed, m_unitClosed};
}

qint64 UpdateTransfer::deliveredNow() const
{
    // The bytes queued before the update go first. Commands sent since are counted as
    // undelivered too, but never below nothing delivered.
    return std::clamp<qint64>(m_queuedBefore + m_size - m_sockMain.undeliveredBytes(), 0, m_size);
}

void UpdateTransfer::checkDelivery()
{
    // A link closed by our own side was already reported by whoever closed it. Its queue is
    // gone, thrown away rather than delivered: the state decides before the count.
    if (m_sockMain.state() != ClientSocket::Connected) {
        endWatch(Delivery::Closed);
        return;
    }
    const qint64 delivered = deliveredNow();
    if (delivered > m_delivered) {
        m_delivered = delivered;
        if (m_stallTime)
            m_stall.start(*m_stallTime);
    }
    if (m_delivered >= m_size) {
        endWatch(Delivery::Taken);
        return;
    }
    emit deliveryProgress(m_delivered);
}

void UpdateTransfer::sockMain_ConnectionFailed()
{
    if (!m_deliveryCheck.isActive())
        return;
    // Counted as the connection ended: a unit that closes once it has the update (to restart,
    // say) acknowledges with its close what its host took, which no earlier look may have seen.
    m_delivered = std::max(m_delivered, deliveredNow());
    if (m_delivered >= m_size) {
        m_unitClosed = true;
        endWatch(Delivery::Taken);
        return;
    }
    endWatch(Delivery::Lost);
    // Not from inside the socket's own notification: the message box runs a modal loop.
    QMetaObject::invokeMethod(this, &UpdateTransfer::tellUpdateIncomplete, Qt::QueuedConnection);
}

void UpdateTransfer::endWatch(Delivery how)
{
    m_took = std::chrono::milliseconds(m_clock.elapsed());
    m_deliveryCheck.stop();
    m_stall.stop();
    emit deliveryEnded(how, m_delivered);
}

void UpdateTransfer::tellUpdateIncomplete()
{
    m_prompts.message(latin1Text(updatefile::message::UpdateIncomplete));
}
