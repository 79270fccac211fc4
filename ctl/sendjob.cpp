#include "ctl/sendjob.h"

#include "console/visiblebytes.h"

#include <algorithm>

SendJob::SendJob(const UnitAddress &unit, const CtlOptions &options, const ImportedUpdate &update, qint64 total,
                 const QByteArray &headerFrame, int recordFrames, QObject *parent)
    : UnitJob(unit, options, parent)
    , m_update(update)
    , m_total(total)
    , m_headerFrame(headerFrame)
    , m_recordFrames(recordFrames)
{
    connect(&m_session, &UnitSession::deliveryStarted, this,
            [this](qint64 queued) { m_queuedBefore = std::max<qint64>(0, queued - m_total); });
    connect(&m_session, &UnitSession::deliveryProgress, this, [this](qint64 taken) { noteTaken(taken); });
    connect(&m_session, &UnitSession::deliveryEnded, this, &SendJob::deliveryEnded);
}

void SendJob::stateKnown(const protocol::StateDump &)
{
    if (m_sending)
        return;
    m_sending = true;
    log(QStringLiteral("sent update of %1 bytes: header frame %2 and %3 record frame%4")
            .arg(m_total)
            .arg(console::visibleBytes(m_headerFrame))
            .arg(m_recordFrames)
            .arg(m_recordFrames == 1 ? "" : "s"));
    m_clock.start();
    m_session.sendUpdate(m_update);
    // The file was checked before any unit was asked; this guards a transfer that did not start.
    if (!m_session.transfer().watchingDelivery() && !isFinished())
        fail(QStringLiteral("update not sent: the link or the file refused it"));
}

void SendJob::interrupt()
{
    if (!m_sending) {
        UnitJob::interrupt();
        return;
    }
    noteTaken(m_session.transfer().taken());
    fail(QStringLiteral("interrupted after the unit's host took %1 of %2 bytes").arg(m_taken).arg(m_total),
         takenJson());
}

void SendJob::lost(const QString &why)
{
    if (!m_sending) {
        fail(why);
        return;
    }
    // Counted as the connection ended: a unit that closes once it has the update (to restart,
    // say) acknowledges with its close what its host took, which no earlier look may have seen.
    noteTaken(m_session.transfer().taken());
    if (m_taken >= m_total) {
        succeedTaken(true);
        return;
    }
    fail(QStringLiteral("connection closed after the unit's host took %1 of %2 bytes").arg(m_taken).arg(m_total),
         takenJson());
}

void SendJob::deliveryEnded(UnitSession::Delivery how, qint64 taken)
{
    if (isFinished())
        return;
    noteTaken(taken);
    switch (how) {
    case UnitSession::Delivery::Taken:
        succeedTaken(!m_session.isConnected());
        return;
    case UnitSession::Delivery::Stalled:
        fail(QStringLiteral("update not taken whole: %1 of %2 bytes taken by the unit's host, none more within %3 ms")
                 .arg(m_taken)
                 .arg(m_total)
                 .arg(m_options.timeoutMs),
             takenJson());
        return;
    case UnitSession::Delivery::Lost:
    case UnitSession::Delivery::Closed:
        fail(QStringLiteral("connection closed after the unit's host took %1 of %2 bytes").arg(m_taken).arg(m_total),
             takenJson());
        return;
    }
}

void SendJob::noteTaken(qint64 takenOfAll)
{
    // The session counts whatever was queued before the update too; those bytes go first.
    m_taken = std::max(m_taken, std::clamp(takenOfAll - m_queuedBefore, qint64{0}, m_total));
}

void SendJob::succeedTaken(bool closedByUnit)
{
    const double seconds = static_cast<double>(m_clock.elapsed()) / 1000.0;
    QJsonObject json = takenJson();
    json.insert(QStringLiteral("seconds"), seconds);
    json.insert(QStringLiteral("closedByUnit"), closedByUnit);
    succeed(QStringLiteral("update taken by the unit's host: %1 bytes in %2 s%3; not proof that the unit read or "
                           "applied it")
                .arg(m_total)
                .arg(seconds, 0, 'f', 2)
                .arg(closedByUnit ? QStringLiteral(", then the unit closed the connection") : QString()),
            json);
}

QJsonObject SendJob::takenJson() const
{
    return {{QStringLiteral("bytes"), m_total}, {QStringLiteral("taken"), m_taken}};
}
