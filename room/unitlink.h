#pragma once

#include "link/unitsession.h"
#include "room/commandtimes.h"
#include "room/linkkeeping.h"
#include "scenes/show.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>
#include <chrono>
#include <optional>

// One unit kept live without a person at it: connected at start, asked for its state every
// poll so that a change made at the unit shows, and reconnected after a loss with a growing
// delay. Up means connected with its state known. Its levels and mode are what the unit
// confirmed (the session's confirmed state), none while it is down. Every change of its link,
// levels and mode is signalled once, when the unit confirms it, whoever made it (a client of
// this program, the unit's front panel, another controller, a scene).
class UnitLink : public QObject
{
    Q_OBJECT

public:
    UnitLink(ShowUnit unit, LinkKeeping keeping, QObject *parent = nullptr);

    void start();
    // Closes the link for good: no reconnect follows.
    void stop();
    // Drops the link as lost, for this reason; a reconnect follows as after any loss.
    void dropLink(const QString &why) { becomeDown(why); }

    const ShowUnit &unit() const { return m_unit; }
    bool isUp() const { return m_up; }
    // While a scene recall works the unit it reads the unit's state itself: the polls wait,
    // so that no poll's answer crosses the recall's commands.
    void holdPolls(bool held) { m_pollsHeld = held; }
    UnitSession &session() { return m_session; }
    const ShownState &shown() const { return m_session.shown(); }
    // The levels and mode the unit confirmed; none while it is not connected.
    const ConfirmedState &confirmed() const { return m_session.confirmed(); }
    std::optional<protocol::Mode> mode() const { return confirmed().mode(); }

    // A level or mode asked for by a client: an empty text when it was taken (sent now, held
    // back in the session to go once the unit is free or a poll's dump is in, or nothing to
    // send as the unit holds it already), or why not. See UnitSession::requestLevel().
    QString setLevel(int index, int position);
    QString setMode(protocol::Mode wanted);

    std::uint64_t commandsSent() const { return m_commandsSent; }
    std::uint64_t reconnects() const { return m_reconnects; }
    const CommandTimes &commandTimes() const { return m_commandTimes; }

signals:
    void linkChanged(bool up);
    // After a (re)connect the whole state is known anew. (The unit's first state is also
    // signalled level by level before this, while the link is not yet up.)
    void stateKnown();
    // The unit confirmed a level or a mode other than the one known.
    void levelChanged(int index, int position);
    void modeChanged(protocol::Mode mode);
    // One line for the log about this unit.
    void logLine(const QString &line);

private:
    void connectNow();
    void becomeUp();
    void becomeDown(const QString &why);
    void poll();
    void acknowledged();
    std::chrono::milliseconds nextRetry();

    ShowUnit m_unit;
    LinkKeeping m_keeping;
    UnitSession m_session;
    QTimer m_poll;
    QTimer m_retry;
    bool m_up = false;
    bool m_stopped = false;
    bool m_everUp = false;
    int m_failedAttempts = 0;
    bool m_pollsHeld = false;
    // When each command not yet acknowledged went out, oldest first: a held-back level goes
    // out as the acknowledgement of the one before comes in, before that is handled here.
    std::deque<std::chrono::steady_clock::time_point> m_commandsAt;
    std::uint64_t m_commandsSent = 0;
    std::uint64_t m_reconnects = 0;
    CommandTimes m_commandTimes;
};
