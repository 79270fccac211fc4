#include "ctl/sendjob.h"

#include "console/visiblebytes.h"
#include "update/format/frames.h"

#include <algorithm>

namespace {

constexpr int DeliveryCheckMs = 20;

} // namespace

SendJob::SendJob(const UnitAddress &unit, const CtlOptions &options, const QByteArray &transfer, int recordFrames,
                 QObject *parent)
    : UnitJob(unit, options, parent)
    , m_transfer(transfer)
    , m_recordFrames(recordFrames)
{
    m_deliveryCheck.setInterval(DeliveryCheckMs);
    connect(&m_deliveryCheck, &QTimer::timeout, this, &SendJob::checkDelivery);
    m_stall.setSingleShot(true);
    connect(&m_stall, &QTimer::timeout, this, [this] {
        checkDelivery();
        if (isFinished())
            return;
        m_deliveryCheck.stop();
        fail(QStringLiteral("update not delivered: %1, none more within %2 ms").arg(howFar()).arg(m_options.timeoutMs),
             deliveryJson());
    });
}

void SendJob::stateKnown(const protocol::StateDump &)
{
    if (m_sending)
        return;
    m_sending = true;
    const QByteArray header = m_transfer.first(static_cast<qsizetype>(updatefile::FrameLength));
    m_link.send(m_transfer, QStringLiteral("update of %1 bytes: header frame %2 and %3 record frames")
                                .arg(m_transfer.size())
                                .arg(console::visibleBytes(header))
                                .arg(m_recordFrames));
    m_clock.start();
    m_deliveryCheck.start();
    m_stall.start(m_options.timeoutMs);
    checkDelivery();
}

void SendJob::interrupt()
{
    if (!m_sending) {
        UnitJob::interrupt();
        return;
    }
    checkDelivery();
    m_deliveryCheck.stop();
    m_stall.stop();
    fail(QStringLiteral("interrupted after %1 of %2 bytes").arg(m_delivered).arg(m_transfer.size()), deliveryJson());
}

void SendJob::lost(const QString &why)
{
    m_deliveryCheck.stop();
    m_stall.stop();
    if (!m_sending) {
        fail(why);
        return;
    }
    fail(QStringLiteral("connection closed after %1 of %2 bytes").arg(m_delivered).arg(m_transfer.size()),
         deliveryJson());
}

void SendJob::checkDelivery()
{
    if (isFinished())
        return;
    const qint64 delivered = std::clamp(m_transfer.size() - m_link.undeliveredBytes(), qint64{0}, m_transfer.size());
    if (delivered > m_delivered) {
        m_delivered = delivered;
        m_stall.start(m_options.timeoutMs);
    }
    if (m_delivered < m_transfer.size())
        return;
    m_deliveryCheck.stop();
    m_stall.stop();
    const double seconds = static_cast<double>(m_clock.elapsed()) / 1000.0;
    QJsonObject json = deliveryJson();
    json.insert(QStringLiteral("seconds"), seconds);
    succeed(QStringLiteral("update sent: %1 bytes delivered in %2 s").arg(m_transfer.size()).arg(seconds, 0, 'f', 2),
            json);
}

QString SendJob::howFar() const
{
    return QStringLiteral("%1 of %2 bytes taken by the unit").arg(m_delivered).arg(m_transfer.size());
}

QJsonObject SendJob::deliveryJson() const
{
    return {{QStringLiteral("bytes"), m_transfer.size()}, {QStringLiteral("delivered"), m_delivered}};
}
