#pragma once

#include "link/protocol/texts.h"
#include "link/unitsession.h"
#include "platform/latin1text.h"
#include "tests/support/fakeunit.h"
#include "tests/support/scriptedprompts.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QStringList>


// One unit's session as the window works it (the full connect wait, the window's reply table),
// without any window, against a fake unit of its own on one loopback address: what the
// session signals and what the unit receives, as bytes.
class SessionRig
{
public:
    static inline const QString LostLink = latin1Text(protocol::message::LostConnection);
    static inline const QString PleaseConnect = latin1Text(protocol::message::PleaseConnect);
    static inline const QString LocalRefusal = latin1Text(protocol::message::LocalRefusal);

    // Short waits; the watchdog long enough never to expire unless a test waits for it.
    static constexpr LinkTiming Quick{std::chrono::milliseconds(50), std::chrono::seconds(60)};
    // A watchdog that expires soon after an unanswered command.
    static constexpr LinkTiming Expiring{std::chrono::milliseconds(50), std::chrono::milliseconds(200)};

    explicit SessionRig(const char *address, LinkTiming timing = Quick);
    explicit SessionRig(const char *address, SessionOptions options);

    // Connect towards the rig's own unit (or another host); returns when the connect has
    // finished, as the window's Connect handler does.
    void connectTo();
    void connectTo(const QString &host);
    // Connects to a listening unit, which answers the dump command with `dump` unless it is
    // empty; the unit's record is cleared afterwards. False if any step did not happen.
    bool connectUnit(const QByteArray &dump = {});
    // Writes one chunk from the unit and waits until the session has taken all of it.
    bool deliver(const QByteArray &chunk);
    // What the session sent since the last look, proven complete by a marker sent behind it;
    // the unit's record is cleared.
    QByteArray takeSent();

    // Bytes the session has taken from its socket since the rig was made.
    qint64 arrivedBytes() const { return m_arrivedBytes; }
    bool waitForArrived(qint64 bytes, int timeoutMs = 10000);
    // Waits until the outstanding command has been acknowledged.
    bool waitForAcknowledged(int timeoutMs = 10000);

    // What the session shows of the unit.
    QList<int> levels() const;
    std::optional<protocol::Mode> mode() const { return session.shown().mode(); }
    protocol::LinkStatus status() const { return session.shown().linkStatus(); }
    QString sentCommand() const { return session.shown().sentCommand(); }
    QString reply() const { return session.shown().reply(); }

    FakeUnit unit;
    UnitSession session;
    // Every message the session gave the operator, in order (prompts.messages), each handed
    // to prompts.onMessage inside the session's signal, as the operator's box would be up.
    ScriptedPrompts prompts;
    // Every command the session put on the wire, in order.
    QByteArrayList commandsSent;

private:
    qint64 m_arrivedBytes = 0;
    // Declared last: its connections go before the session does.
    QObject m_listener;
};
