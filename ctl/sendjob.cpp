/*
 * Sends one ImportedUpdate to a unit once the session reports its first state, then settles the
 * job from the session's delivery signal or from a lost connection. m_sending splits the job in
 * two. Before the send, an interrupt or a loss fails it plainly. After it, every ending reports
 * how many bytes the host acknowledged against the transfer's size. The update is held by
 * reference, so it must outlive the job.
 */
#include "ctl/sendjob.h"

#include "console/visiblebytes.h"

SendJob::SendJob(const UnitAddress &unit, const CtlOptions &options, const ImportedUpdate &update, qint64 total,
                 const QByteArray &headerFrame, int recordFrames, QObject *parent)
    : UnitJob(unit, options, parent)
    , m_update(update)
    , m_total(total)
    , m_headerFrame(headerFrame)
    , m_recordFrames(recordFrames)
{
    connect(&m_session, &UnitSession::deliveryEnded, this, &SendJob::deliveryEnded);
}

void SendJob::stateKnown(const protocol::StateDump &)
{
    // Only the first state dump starts the send; any later dump is ignored.
    if (m_sending)
        return;
    m_sending = true;
    log(QStringLiteral("sent update of %1 bytes: header frame %2 and %3 record frame%4")
            .arg(m_total)
            .arg(console::visibleBytes(m_headerFrame))
            .arg(m_recordFrames)
            .arg(m_recordFrames == 1 ? "" : "s"));
    m_session.sendUpdate(m_update);
    // The file was checked before any unit was asked; this guards a transfer that did not start.
    if (!m_session.transfer().watchingDelivery() && !isFinished())
        fail(QStringLiteral("update not sent: the link or the file refused it"));
}

void SendJob::interrupt()
{
    // Before the send nothing has been transferred, so the base class fails the job as plainly
    // interrupted.
    if (!m_sending) {
        UnitJob::interrupt();
        return;
    }
    fail(QStringLiteral("interrupted after the unit's host took %1 of %2 bytes").arg(taken()).arg(total()),
         takenJson());
}

void SendJob::lost(const QString &why)
{
    if (!m_sending) {
        fail(why);
        return;
    }
    // Counted by the transfer as the connection ended: a unit that closes once it has the
    // update (to restart, say) acknowledges with its close what its host took.
    if (taken() >= total()) {
        succeedTaken();
        return;
    }
    // Short of the total, the close is a failure carrying the progress reached, for example 4096
    // of 10000 bytes.
    fail(QStringLiteral("connection closed after the unit's host took %1 of %2 bytes").arg(taken()).arg(total()),
         takenJson());
}

void SendJob::deliveryEnded(UnitSession::Delivery how)
{
    // The job may already have ended through lost or interrupt, and a later delivery signal must
    // not change its result.
    if (isFinished())
        return;
    switch (how) {
    case UnitSession::Delivery::Taken:
        succeedTaken();
        return;
    case UnitSession::Delivery::Stalled:
        fail(QStringLiteral("update not taken whole: %1 of %2 bytes taken by the unit's host, none more within %3 ms")
                 .arg(taken())
                 .arg(total())
                 .arg(m_options.timeoutMs),
             takenJson());
        return;
    case UnitSession::Delivery::Lost:
    case UnitSession::Delivery::Closed:
        fail(QStringLiteral("connection closed after the unit's host took %1 of %2 bytes").arg(taken()).arg(total()),
             takenJson());
        return;
    }
}

// Before the send, total is the figure given at construction and taken is 0; afterwards both come
// from the session's transfer.
qint64 SendJob::total() const { return m_sending ? m_session.transfer().figures().size : m_total; }

qint64 SendJob::taken() const { return m_sending ? m_session.transfer().taken() : 0; }

void SendJob::succeedTaken()
{
    const UpdateTransfer::Figures figures = m_session.transfer().figures();
    // The elapsed count is divided by 1000 and printed with two decimals, so a count of 1534 shows
    // as 1.53.
    const double seconds = static_cast<double>(figures.elapsed.count()) / 1000.0;
    QJsonObject json = takenJson();
    json.insert(QStringLiteral("seconds"), seconds);
    json.insert(QStringLiteral("closedByUnit"), figures.unitClosed);
    succeed(QStringLiteral("update taken by the unit's host: %1 bytes in %2 s%3; not proof that the unit read or "
                           "applied it")
                .arg(figures.size)
                .arg(seconds, 0, 'f', 2)
                .arg(figures.unitClosed ? QStringLiteral(", then the unit closed the connection") : QString()),
            json);
}

QJsonObject SendJob::takenJson() const
{
    // Bytes and taken go into every result reached after the send, success or failure alike.
    return {{QStringLiteral("bytes"), total()}, {QStringLiteral("taken"), taken()}};
}
