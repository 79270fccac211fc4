/*
 * Reads the unit's state in two waits, each bounded by the one-shot timer: first until the session
 * has no unacknowledged command, then for the state dump it asks for. Each acknowledgement
 * rechecks the first wait, and a dump counts only once asked for. Loss of the session, a timeout
 * or abort() all end in fail(), which lets only the first ending through.
 */
#include "app/stateread.h"

#include "link/unitsession.h"

StateRead::StateRead(UnitSession &session, std::chrono::milliseconds timeout, QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_timeout(timeout)
{
    m_unitWait.setSingleShot(true);
    connect(&m_unitWait, &QTimer::timeout, this,
            [this] { fail(QStringLiteral("no %1 within %2 ms").arg(m_waitingFor).arg(m_timeout.count())); });
    connect(&m_session, &UnitSession::acknowledged, this, [this] {
        if (m_step == Step::WaitingToAsk)
            whenFree();
    });
    connect(&m_session, &UnitSession::stateDumpApplied, this, [this](const protocol::StateDump &dump) {
        if (m_step != Step::Asked)
            return;
        m_step = Step::Done;
        m_unitWait.stop();
        emit read(dump);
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
        m_waitingFor = QStringLiteral("acknowledgement of the command before the state dump");
        // Each check that finds the session still busy restarts the full timeout.
        m_unitWait.start(m_timeout);
        return;
    }
    m_step = Step::Asked;
    m_waitingFor = QStringLiteral("state dump");
    m_unitWait.start(m_timeout);
    m_session.askForState();
}

void StateRead::fail(const QString &why)
{
    if (m_step == Step::Done)
        return;
    m_step = Step::Done;
    m_unitWait.stop();
    emit failed(why);
}
