#include "ctl/sendjob.h"

#include "console/visiblebytes.h"
#include "update/format/frames.h"

#include <algorithm>

namespace {

constexpr int TakenCheckMs = 20;

} // namespace

SendJob::SendJob(const UnitAddress &unit, const CtlOptions &options, const QByteArray &transfer, int recordFrames,
                 QObject *parent)
    : UnitJob(unit, options, parent)
    , m_transfer(transfer)
    , m_recordFrames(recordFrames)
{
    m_takenCheck.setInterval(TakenCheckMs);
    connect(&m_takenCheck, &QTimer::timeout, this, &SendJob::checkTaken);
    m_stall.setSingleShot(true);
    connect(&m_stall, &QTimer::timeout, this, [this] {
        checkTaken();
        if (isFinished())
            return;
        m_takenCheck.stop();
        fail(QStringLiteral("update not taken whole: %1 of %2 bytes taken by the unit's host, none more within %3 ms")
                 .arg(m_taken)
                 .arg(m_transfer.size())
                 .arg(m_options.timeoutMs),
             takenJson());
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
    m_takenCheck.start();
    m_stall.start(m_options.timeoutMs);
    checkTaken();
}

void SendJob::interrupt()
{
    if (!m_sending) {
        UnitJob::interrupt();
        return;
    }
    countTaken();
    m_takenCheck.stop();
    m_stall.stop();
    fail(QStringLiteral("interrupted after the unit's host took %1 of %2 bytes").arg(m_taken).arg(m_transfer.size()),
         takenJson());
}

void SendJob::lost(const QString &why)
{
    // Counted as the connection ended: a unit that closes once it has the update (to restart,
    // say) acknowledges with its close what its host took, which no earlier look may have seen.
    if (m_sending)
        countTaken();
    m_takenCheck.stop();
    m_stall.stop();
    if (!m_sending) {
        fail(why);
        return;
    }
    if (m_taken == m_transfer.size()) {
        succeedTaken(true);
        return;
    }
    fail(QStringLiteral("connection closed after the unit's host took %1 of %2 bytes")
             .arg(m_taken)
             .arg(m_transfer.size()),
         takenJson());
}

void SendJob::countTaken()
{
    const qint64 taken = std::clamp(m_transfer.size() - m_link.undeliveredBytes(), qint64{0}, m_transfer.size());
    if (taken <= m_taken)
        return;
    m_taken = taken;
    m_stall.start(m_options.timeoutMs);
}

void SendJob::checkTaken()
{
    if (isFinished())
        return;
    countTaken();
    if (m_taken < m_transfer.size())
        return;
    m_takenCheck.stop();
    m_stall.stop();
    succeedTaken(false);
}

void SendJob::succeedTaken(bool closedByUnit)
{
    const double seconds = static_cast<double>(m_clock.elapsed()) / 1000.0;
    QJsonObject json = takenJson();
    json.insert(QStringLiteral("seconds"), seconds);
    json.insert(QStringLiteral("closedByUnit"), closedByUnit);
    succeed(QStringLiteral("update taken by the unit's host: %1 bytes in %2 s%3; not proof that the unit read or "
                           "applied it")
                .arg(m_transfer.size())
                .arg(seconds, 0, 'f', 2)
                .arg(closedByUnit ? QStringLiteral(", then the unit closed the connection") : QString()),
            json);
}

QJsonObject SendJob::takenJson() const
{
    return {{QStringLiteral("bytes"), m_transfer.size()}, {QStringLiteral("taken"), m_taken}};
}
