/*
 * Keeps one unit's session connected without a person at it. start() connects, the first state
 * dump applied after a connect marks the link up and starts polling, and a connect failure, a loss
 * or a missing dump marks it down, closes the session and arms a single-shot retry whose delay
 * doubles with each failed attempt. Level and mode commands are timestamped as they go out, and
 * each acknowledgement is paired with the oldest timestamp to feed the command times. stop() sets
 * a flag that connectNow() and becomeDown() check, so no retry follows it.
 */
#include "room/unitlink.h"

#include <QRandomGenerator>

#include <algorithm>

UnitLink::UnitLink(ShowUnit unit, LinkKeeping keeping, QObject *parent)
    : QObject(parent)
    , m_unit(std::move(unit))
    , m_keeping(keeping)
    , m_session(SessionOptions::unattended(keeping.timeout))
{
    m_session.load();
    m_poll.setInterval(keeping.poll);
    m_retry.setSingleShot(true);
    connect(&m_poll, &QTimer::timeout, this, &UnitLink::poll);
    connect(&m_retry, &QTimer::timeout, this, &UnitLink::connectNow);
    connect(&m_session, &UnitSession::connectFailed, this, &UnitLink::becomeDown);
    connect(&m_session, &UnitSession::lost, this, &UnitLink::becomeDown);
    connect(&m_session, &UnitSession::stateDumpMissing, this, [this] {
        becomeDown(QStringLiteral("no state dump within %1 ms").arg(m_keeping.timeout.count()));
    });
    // Only the first dump after a connect brings the link up; later poll dumps leave it up without
    // signalling stateKnown again or counting a reconnect.
    connect(&m_session, &UnitSession::stateDumpApplied, this, [this] {
        if (!m_up && !m_stopped)
            becomeUp();
    });
    connect(&m_session.confirmed(), &ConfirmedState::levelChanged, this, &UnitLink::levelChanged);
    connect(&m_session.confirmed(), &ConfirmedState::modeChanged, this, &UnitLink::modeChanged);
    connect(&m_session, &UnitSession::commandSent, this, [this](const QByteArray &, CommandKind kind) {
        // Only level and mode commands are counted and timed.
        if (kind != CommandKind::Level && kind != CommandKind::Mode)
            return;
        ++m_commandsSent;
        m_commandsAt.push_back(std::chrono::steady_clock::now());
    });
    connect(&m_session, &UnitSession::acknowledged, this, &UnitLink::acknowledged);
}

void UnitLink::start()
{
    m_stopped = false;
    connectNow();
}

void UnitLink::stop()
{
    m_stopped = true;
    m_poll.stop();
    m_retry.stop();
    m_session.close();
    m_up = false;
}

void UnitLink::connectNow()
{
    if (m_stopped)
        return;
    m_session.connectTo(m_unit.host, static_cast<quint16>(m_unit.port));
}

void UnitLink::becomeUp()
{
    m_up = true;
    m_failedAttempts = 0;
    // The first connect is not counted; each later up is a reconnect.
    if (m_everUp)
        ++m_reconnects;
    m_everUp = true;
    m_poll.start();
    emit logLine(QStringLiteral("connected"));
    emit linkChanged(true);
    emit stateKnown();
}

void UnitLink::becomeDown(const QString &why)
{
    if (m_stopped)
        return;
    const bool wasUp = m_up;
    m_up = false;
    m_poll.stop();
    // Commands sent on the closed connection get no acknowledgement, so their timestamps go; a
    // later acknowledgement would otherwise be paired with a stale time.
    m_commandsAt.clear();
    m_session.close();
    // Each change of the link is logged once, and the first failure to reach the unit.
    if (wasUp || (m_failedAttempts == 0 && !m_everUp))
        emit logLine(QStringLiteral("link down: %1").arg(why));
    if (wasUp)
        emit linkChanged(false);
    m_retry.start(nextRetry());
}

std::chrono::milliseconds UnitLink::nextRetry()
{
    // Capping at 16 keeps the shift inside int. With a first retry of 500 ms and a longest of 30
    // s, successive failures give bases of 500, 1000, 2000 ms and so on up to 32000, which is cut
    // to 30000; becomeUp() resets the count.
    const int doublings = std::min(m_failedAttempts, 16);
    ++m_failedAttempts;
    const std::chrono::milliseconds base = std::min<std::chrono::milliseconds>(m_keeping.firstRetry * (1 << doublings), m_keeping.longestRetry);
    // Jitter of a fifth either way, so that a room of units lost together does not come back
    // in one burst.
    const double jitter = 0.8 + 0.4 * QRandomGenerator::global()->generateDouble();
    // generateDouble() lies in [0, 1), so a base of 2000 ms becomes 1600 to just under 2400 ms.
    return std::chrono::milliseconds(static_cast<long long>(static_cast<double>(base.count()) * jitter));
}

void UnitLink::poll()
{
    // A poll is skipped while a command is in flight, a state request is outstanding or a recall
    // holds polls, so requests never stack up.
    if (m_up && m_session.isFree() && !m_session.stateRequested() && !m_pollsHeld)
        m_session.askForState();
}

void UnitLink::acknowledged()
{
    // An acknowledgement with no timestamp left, as after a loss cleared them, is not timed.
    if (!m_commandsAt.empty()) {
        m_commandTimes.add(std::chrono::steady_clock::now() - m_commandsAt.front());
        m_commandsAt.pop_front();
    }
}

QString UnitLink::setLevel(int index, int position)
{
    if (!m_up)
        return QStringLiteral("%1 is not connected").arg(m_unit.name);
    // A unit showing Local refuses levels; setMode() makes no such check.
    if (shown().showsLocal())
        return QStringLiteral("%1 shows Local: level not sent").arg(m_unit.name);
    m_session.requestLevel(index, position);
    return {};
}

QString UnitLink::setMode(protocol::Mode wanted)
{
    if (!m_up)
        return QStringLiteral("%1 is not connected").arg(m_unit.name);
    m_session.requestMode(wanted);
    return {};
}
