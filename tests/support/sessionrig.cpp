/*
 * Builds a UnitSession beside its own FakeUnit and records what the session signals: operator
 * messages go to the scripted prompts, each command it sends is appended to commandsSent, and each
 * arrival on its socket adds to a running byte count. connectUnit runs the usual start in order:
 * the unit listens, the session connects, the unit must see the dump command, and a non-empty dump
 * is delivered before the unit's record is cleared. deliver and the waits compare that byte count
 * against a target. takeSent reads the unit's record up to a marker and then clears it.
 */
#include "tests/support/sessionrig.h"

#include <QTest>

namespace {

// Default options with only the timing set, so the LinkTiming constructor can delegate to the
// options one.
SessionOptions withTiming(LinkTiming timing)
{
    SessionOptions options;
    options.timing = timing;
    return options;
}

} // namespace

SessionRig::SessionRig(const char *address, LinkTiming timing)
    : SessionRig(address, withTiming(timing))
{
}

SessionRig::SessionRig(const char *address, SessionOptions options)
    : unit(QHostAddress(QString::fromLatin1(address)))
    , session(options)
{
    // Every connection uses m_listener as its context, so these lambdas, which capture this, go
    // with it.
    QObject::connect(&session, &UnitSession::operatorMessage, &m_listener,
                     [this](const QString &text) { prompts.message(text); });
    QObject::connect(&session, &UnitSession::commandSent, &m_listener,
                     [this](const QByteArray &bytes) { commandsSent << bytes; });
    QObject::connect(&session.sockMain(), &ClientSocket::dataArrival, &m_listener,
                     [this](qint64 bytes) { m_arrivedBytes += bytes; });
    // Loaded only after the connections are made, so any signal load() emits is already caught.
    session.load();
}

void SessionRig::connectTo() { connectTo(unit.address().toString()); }

void SessionRig::connectTo(const QString &host) { session.connectTo(host, FakeUnit::Port); }

bool SessionRig::connectUnit(const QByteArray &dump)
{
    if (!unit.listen()) {
        qWarning("The fake unit cannot listen on %s", qPrintable(unit.address().toString()));
        return false;
    }
    connectTo();
    // connectTo returns once the connect has finished, so the status read here is final.
    if (status() != protocol::LinkStatus::Connected) {
        qWarning("Connect ended with status %d", int(status()));
        return false;
    }
    if (!unit.waitForReceived("dump\r\n")) {
        qWarning("No dump command reached the unit");
        return false;
    }
    // An empty dump means the unit sends nothing back, and no delivery is waited for.
    if (!dump.isEmpty() && !deliver(dump)) {
        qWarning("The session did not take the state dump");
        return false;
    }
    // Cleared so that a later takeSent sees only what the session sent after connecting, not the
    // dump command.
    unit.clearReceived();
    return true;
}

bool SessionRig::deliver(const QByteArray &chunk)
{
    const qint64 before = arrivedBytes();
    unit.send(chunk);
    // Waits for the total from before the send plus the chunk's size, for at most 5 s: with 100
    // bytes already arrived, a 12-byte chunk waits for 112.
    return waitForArrived(before + chunk.size(), 5000);
}

QByteArray SessionRig::takeSent()
{
    const QByteArray sent = unit.receivedUpToMarker(session.sockMain());
    unit.clearReceived();
    return sent;
}

bool SessionRig::waitForArrived(qint64 bytes, int timeoutMs)
{
    return QTest::qWaitFor([&] { return arrivedBytes() >= bytes; }, timeoutMs);
}

bool SessionRig::waitForAcknowledged(int timeoutMs)
{
    // Acknowledged means both that the session may send again and that it shows the reply X.
    return QTest::qWaitFor([this] { return session.state().readyToSend() && reply() == u"X"; }, timeoutMs);
}

QList<int> SessionRig::levels() const
{
    const ShownState::Levels &shown = session.shown().levels();
    return QList<int>(shown.begin(), shown.end());
}
