/*
 * Reads one state dump through a UnitSession in up to three steps. start() checks the connection.
 * whenFree() asks for the dump once the session is free; otherwise it waits for the
 * acknowledgement that makes the session free. The session's signals move m_step from WaitingToAsk
 * to Asked to Done. Each wait can be bounded by the single-shot timer, whose failure text names
 * the thing in m_waitingFor. Both the dump handler and fail() set Done first, so only one of
 * read() or failed() is emitted.
 */
#include "scenes/recall/stateread.h"

#include "link/unitsession.h"

StateRead::StateRead(UnitSession &session, QObject *parent)
    : QObject(parent)
    , m_session(session)
{
    // waitFor() restarts this timer for each answer awaited, so a limit applies to each wait and
    // not to the whole read.
    m_unitWait.setSingleShot(true);
    connect(&m_unitWait, &QTimer::timeout, this,
            [this] { fail(QStringLiteral("no %1 within %2 ms").arg(m_waitingFor).arg(m_timeout->count())); });
    connect(&m_session, &UnitSession::acknowledged, this, [this] {
        // An acknowledgement that comes after the ask, or before start(), is ignored here.
        if (m_step == Step::WaitingToAsk)
            whenFree();
    });
    connect(&m_session, &UnitSession::stateDumpApplied, this, [this](const protocol::StateDump &dump) {
        if (m_step != Step::Asked)
            return;
        // Done is set before emitting, so a later stateDumpMissing or lost signal reaches nothing.
        m_step = Step::Done;
        m_unitWait.stop();
        emit read(dump);
    });
    connect(&m_session, &UnitSession::stateDumpMissing, this, [this] {
        if (m_step == Step::Asked)
            fail(m_timeout ? QStringLiteral("no state dump within %1 ms").arg(m_timeout->count())
                           : QStringLiteral("no state dump in the time the link allows"));
    });
    connect(&m_session, &UnitSession::lost, this, &StateRead::abort);
}

void StateRead::start()
{
    if (!m_session.isConnected()) {
        fail(QStringLiteral("not connected"));
        return;
    }
    m_step = Step::WaitingToAsk;
    whenFree();
}

void StateRead::abort(const QString &why) { fail(why); }

void StateRead::whenFree()
{
    if (!m_session.isFree()) {
        waitFor(QStringLiteral("acknowledgement of the command before the state dump"));
        return;
    }
    m_step = Step::Asked;
    waitFor(QStringLiteral("state dump"));
    m_session.askForState();
}

void StateRead::waitFor(const QString &what)
{
    m_waitingFor = what;
    if (m_timeout)
        m_unitWait.start(*m_timeout);
}

void StateRead::fail(const QString &why)
{
    if (m_step == Step::Done)
        return;
    m_step = Step::Done;
    m_unitWait.stop();
    emit failed(why);
}
