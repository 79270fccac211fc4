#include "update/updatetransfer.h"

#include "platform/clientsocket.h"
#include "platform/operatorprompts.h"
#include "update/format/frames.h"
#include "update/importstatus.h"

#include <QLabel>

#include <algorithm>

namespace {

constexpr int DeliveryCheckMs = 50;

} // namespace

UpdateTransfer::UpdateTransfer(QLabel *Label1, QLabel *Label3, ClientSocket &sockMain, OperatorPrompts &prompts,
                               const updatefile::RecordTable &table, QObject *parent)
    : QObject(parent)
    , m_Label1(Label1)
    , m_Label3(Label3)
    , m_sockMain(sockMain)
    , m_prompts(prompts)
    , m_table(table)
{
    m_deliveryCheck.setObjectName(QStringLiteral("deliveryCheck"));
    m_deliveryCheck.setInterval(DeliveryCheckMs);
    connect(&m_deliveryCheck, &QTimer::timeout, this, &UpdateTransfer::checkDelivery);
    connect(&m_sockMain, &ClientSocket::connectionFailed, this, &UpdateTransfer::sockMain_ConnectionFailed);
    // A new connection starts with an empty queue, which says nothing of the old one's bytes.
    connect(&m_sockMain, &ClientSocket::connected, this, [this] {
        if (m_deliveryCheck.isActive())
            endWatch(false);
    });
}

void UpdateTransfer::Command2_Click()
{
    if (m_Label1->text() != ImportStatus::Imported) {
        m_prompts.message(QStringLiteral("Please import file first"));
        return;
    }
    if (m_sockMain.state() != ClientSocket::Connected) {
        m_Label3->setText(QStringLiteral("Not connected to host"));
        return;
    }
    // Framed straight into the buffer the socket takes, checked on the way.
    QByteArray bytes(static_cast<qsizetype>(updatefile::transferSize(m_table)), Qt::Uninitialized);
    // All or nothing: a record that cannot go out as it stood in the file stops the transfer
    // before its first byte, since the unit cannot be sent half an update.
    if (const std::optional<int> record = updatefile::writeTransferBytes(m_table, bytes.data())) {
        m_prompts.message(QStringLiteral("Record on line %1 cannot be sent\rPlease download again")
                              .arg(m_table.origins[*record].fileLine));
        return;
    }
    m_Label3->setText(QStringLiteral("Sending Data"));
    m_total = m_sockMain.undeliveredBytes() + bytes.size();
    m_sockMain.sendData(bytes);
    m_deliveryCheck.start();
    emit deliveryStarted(m_total);
}

void UpdateTransfer::sockMain_ConnectionFailed()
{
    if (!m_deliveryCheck.isActive())
        return;
    endWatch(false);
    // Not from inside the socket's own notification: the message box runs a modal loop.
    QMetaObject::invokeMethod(this, &UpdateTransfer::tellUpdateIncomplete, Qt::QueuedConnection);
}

void UpdateTransfer::checkDelivery()
{
    // A link closed by our own side was already reported by whoever closed it. Its queue is
    // gone, thrown away rather than delivered: the state decides before the count.
    if (m_sockMain.state() != ClientSocket::Connected) {
        endWatch(false);
        return;
    }
    const qint64 undelivered = m_sockMain.undeliveredBytes();
    if (undelivered == 0) {
        endWatch(true);
        return;
    }
    // Commands sent since are counted as undelivered too, but never below nothing delivered.
    emit deliveryProgress(std::max<qint64>(0, m_total - undelivered));
}

void UpdateTransfer::endWatch(bool complete)
{
    m_deliveryCheck.stop();
    emit deliveryEnded(complete);
}

void UpdateTransfer::tellUpdateIncomplete()
{
    m_prompts.message(QStringLiteral("Update not sent completely\rPlease Re-connect and send again"));
}
