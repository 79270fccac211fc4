/*
 * Builds one unit's session by wiring the socket, watchdog timer, connection, command channel,
 * reply handling, level and mode commands and update transfer, which share the parts in m_parts.
 * Each chunk that arrives goes through ReplyHandling, and each reply applied releases what waited:
 * an acknowledgement the held-back move and then a held mode, a state dump the requests held
 * behind it. Requests from clients that do not watch the unit wait in m_held while a state
 * request, or for a mode also a command, is outstanding. A lost link, close, endGracefully and
 * each new connect forget what was asked and what was confirmed.
 */
#include "link/unitsession.h"

#include "link/protocol/commands.h"

SessionOptions SessionOptions::unattended(std::chrono::milliseconds timeout)
{
    SessionOptions session;
    // Both values of the link timing take the one timeout.
    session.timing = {timeout, timeout};
    session.connectWait = ConnectWait::UntilConnected;
    session.replies = ReplyHandling::Reading::ByteStream;
    session.stateDumpTimeout = timeout;
    session.deliveryStallTime = timeout;
    return session;
}

// m_parts is declared before the channel and the connection, so it is already built when they take
// it.
UnitSession::UnitSession(SessionOptions options, QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_channel(m_parts)
    , m_connection(m_parts, options.timing, options.connectWait)
    , m_replies(m_Timer1, m_shown, m_confirmed, m_state, m_pendingMoves, options.replies)
    , m_levels(m_channel, m_shown, m_prompts, m_pendingMoves)
    , m_mode(m_channel, m_shown)
    , m_transfer(m_sockMain, m_prompts)
{
    m_sockMain.setObjectName(QStringLiteral("sockMain"));
    m_Timer1.setObjectName(QStringLiteral("Timer1"));
    // The window's own setting, until the first connect sets the watchdog's time.
    m_Timer1.setInterval(1000);
    m_transfer.setStallTime(options.deliveryStallTime);
    // The dump wait runs once per request; stateAsked restarts it.
    m_stateDumpWait.setSingleShot(true);

    connect(&m_Timer1, &QTimer::timeout, &m_connection, &LinkConnection::Timer1_Timer);
    connect(&m_sockMain, &ClientSocket::dataArrival, this, &UnitSession::sockMain_DataArrival);
    connect(&m_writer, &CommandWriter::written, this, &UnitSession::commandSent);
    connect(&m_transfer, &UpdateTransfer::framesWritten, this,
            [this](const QByteArray &bytes) { emit commandSent(bytes, CommandKind::UpdateFrames); });
    connect(&m_connection, &LinkConnection::connected, this, &UnitSession::connected);
    connect(&m_connection, &LinkConnection::connectFailed, this, &UnitSession::connectFailed);
    connect(&m_connection, &LinkConnection::stateAsked, this, &UnitSession::stateAsked);
    connect(&m_connection, &LinkConnection::lost, this, [this](const QString &why) {
        // The wait and the requests are cleared before lost is emitted, so a slot on it finds
        // nothing requested or confirmed.
        m_stateDumpWait.stop();
        forgetRequests();
        m_confirmed.forget();
        emit lost(why);
    });
    connect(&m_stateDumpWait, &QTimer::timeout, this, [this] {
        // A dump that never came stops holding new requests back, but the levels already held stay
        // in m_held until a later dump or a new link.
        m_stateRequested = false;
        emit stateDumpMissing();
    });
    // Nothing held back may reach a unit that is shown in Local mode.
    connect(&m_shown, &ShownState::modeChanged, this, [this](std::optional<protocol::Mode> mode) {
        // Comparing the optional with a Mode is false while no mode is known.
        if (mode == protocol::Mode::Local)
            m_pendingMoves.forgetAll();
    });
    connect(&m_transfer, &UpdateTransfer::statusShown, &m_shown,
            [this](updatefile::TransferStatus status) { m_shown.showLinkStatus(protocol::linkStatus(status)); });
    connect(&m_transfer, &UpdateTransfer::deliveryStarted, this, &UnitSession::deliveryStarted);
    connect(&m_transfer, &UpdateTransfer::deliveryProgress, this, &UnitSession::deliveryProgress);
    connect(&m_transfer, &UpdateTransfer::deliveryEnded, this, &UnitSession::deliveryEnded);
}

void UnitSession::load()
{
    m_shown.showModeNotYetKnown();
    for (int index = 0; index < protocol::Channels; ++index)
        m_shown.showLevel(index, protocol::OffPosition);
    // Levels are signalled at Off and the mode as unknown before the controller state is told it
    // has loaded.
    m_state.loaded();
}

void UnitSession::connectTo(const QString &host, const QString &port)
{
    m_stateDumpWait.stop();
    forgetRequests();
    m_replies.forgetUnrecognised();
    // Whatever the old link confirmed, the new one tells anew.
    m_confirmed.forget();
    m_host = host;
    // toInt gives 0 for text that is no number; m_port only records it, and the connection gets
    // the text as given.
    m_port = port.toInt();
    m_connection.connectTo(host, port);
}

void UnitSession::connectTo(const QString &host, quint16 port) { connectTo(host, QString::number(port)); }

void UnitSession::moveLevel(int index, int position, InLocal inLocal)
{
    m_levels.moveTo(index, position, inLocal);
    // setLevel makes the same move without this signal.
    emit levelMovedByOperator(index);
}

void UnitSession::setLevel(int index, int position, InLocal inLocal) { m_levels.moveTo(index, position, inLocal); }

void UnitSession::changeMode(protocol::Mode mode) { m_mode.changeMode(mode); }

void UnitSession::requestLevel(int index, int position)
{
    // Held, keeping each channel's latest position, until the dump is applied and sendHeldRequests
    // sends it.
    if (m_stateRequested) {
        m_held.holdLevel(index, position);
        return;
    }
    sendRequestedLevel(index, position);
}

void UnitSession::sendRequestedLevel(int index, int position)
{
    // The unit confirmed it already and nothing is outstanding: nothing to send.
    if (isFree() && m_confirmed.level(index) == position)
        return;
    // Sent as the operator's move, so levelMovedByOperator fires for it as well.
    moveLevel(index, position);
}

void UnitSession::requestMode(protocol::Mode mode)
{
    // Unlike a level, a mode also waits on an outstanding command; dropMode clears an older held
    // mode so it cannot follow this one later.
    if (!isFree() || m_stateRequested) {
        m_held.holdMode(mode);
        return;
    }
    m_held.dropMode();
    // Compared with what the unit confirmed, not what is shown: with Remote confirmed, a request
    // for Remote sends nothing.
    if (m_confirmed.mode() != mode)
        m_mode.changeMode(mode);
}

void UnitSession::sendHeldRequests()
{
    // The first goes out now, the others once the unit has acknowledged the one before.
    for (const auto &[index, position] : m_held.takeLevels()) {
        // While the applied dump shows Local, held levels are dropped, not sent.
        if (!m_shown.showsLocal())
            sendRequestedLevel(index, position);
    }
    sendHeldMode();
}

void UnitSession::sendHeldMode()
{
    // Sends only with a held mode, a free unit and no dump awaited; otherwise the mode stays held
    // for the next acknowledgement, dump or relay end.
    if (!m_held.holdsMode() || !isFree() || m_stateRequested)
        return;
    const protocol::Mode held = *m_held.takeMode();
    if (m_confirmed.mode() != held)
        m_mode.changeMode(held);
}

void UnitSession::forgetRequests()
{
    m_stateRequested = false;
    m_held.forgetAll();
    // Any relay still running ends as well.
    m_state.relayEnded();
}

void UnitSession::clearSentCommand() { m_shown.showSentCommand(QString()); }

void UnitSession::clearReply() { m_shown.showReply(QString()); }

void UnitSession::askForState()
{
    // No state request goes out while a relay runs.
    if (!isConnected() || m_state.relaying())
        return;
    m_writer.write(CommandKind::StateRequest, QByteArray::fromStdString(protocol::dumpCommand()));
    // Starts the dump wait just as a connect's request does.
    stateAsked();
}

void UnitSession::sendUpdate(const ImportedUpdate &update) { m_transfer.send(update); }

void UnitSession::beginRelay()
{
    if (isConnected())
        m_state.relayBegan();
}

void UnitSession::relayFrames(const QByteArray &frames)
{
    // Frames given outside a relay or without a link are dropped.
    if (m_state.relaying() && isConnected())
        m_writer.write(CommandKind::UpdateFrames, frames);
}

void UnitSession::endRelay()
{
    // Without a relay running this does nothing, so an extra endRelay sends nothing twice.
    if (!m_state.relaying())
        return;
    m_state.relayEnded();
    // What waited for the update goes now, as after an acknowledgement.
    m_levels.sendHeldBackMove();
    sendHeldMode();
}

bool UnitSession::levelUnderway(int index) const
{
    const std::optional<protocol::Setting> &awaited = m_state.awaited();
    const auto *level = awaited ? std::get_if<protocol::LevelSetting>(&*awaited) : nullptr;
    // Underway when the awaited setting is a level of this channel, a move for it is marked
    // pending, or a request for it is held.
    return (level && level->faderIndex == index) || m_pendingMoves.isMarked(index) || m_held.holdsLevel(index);
}

bool UnitSession::modeUnderway() const
{
    const std::optional<protocol::Setting> &awaited = m_state.awaited();
    return (awaited && std::holds_alternative<protocol::Mode>(*awaited)) || m_held.holdsMode();
}

void UnitSession::close()
{
    m_stateDumpWait.stop();
    forgetRequests();
    // close drops the socket at once; endGracefully lets queued bytes go out first.
    m_sockMain.close();
    m_confirmed.forget();
}

void UnitSession::endGracefully()
{
    m_stateDumpWait.stop();
    forgetRequests();
    m_sockMain.disconnectFromRemote();
    m_confirmed.forget();
}

void UnitSession::stateAsked()
{
    m_stateRequested = true;
    // Without a timeout the dump is awaited as long as the link lasts.
    if (m_options.stateDumpTimeout)
        m_stateDumpWait.start(*m_options.stateDumpTimeout);
}

void UnitSession::sockMain_DataArrival()
{
    const QByteArray chunk = m_sockMain.getData();
    // Listeners see the raw chunk before any reply it completes is handled.
    emit chunkReceived(chunk);
    const std::vector<protocol::Reply> replies = m_replies.sockMain_DataArrival(chunk);
    for (const protocol::Reply &reply : replies) {
        if (std::holds_alternative<protocol::Acknowledgement>(reply)) {
            // The held-back move goes first; sendHeldMode sends only when the channel is free, so
            // if the move went out the mode waits for its acknowledgement.
            m_levels.sendHeldBackMove();
            emit acknowledged();
            sendHeldMode();
        } else if (const auto *report = std::get_if<protocol::ModeReport>(&reply)) {
            emit modeReported(report->mode);
        } else if (const auto *dump = std::get_if<protocol::StateDump>(&reply)) {
            m_stateDumpWait.stop();
            // Cleared before sendHeldRequests, since sendHeldMode refuses to send while a dump is
            // awaited.
            m_stateRequested = false;
            emit stateDumpApplied(*dump);
            sendHeldRequests();
        }
    }
}
