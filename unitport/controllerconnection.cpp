/*
 * Serves one controller's TCP connection to the unit's port. Bytes read from the socket are split
 * by the input parser into command lines, update frames, update ends and skipped bytes. Commands
 * become queued requests, answered in their order once the unit's link has carried them, while
 * update frames are relayed through the port at the unit's pace. A view of what the controller was
 * last told about the unit is kept, and an unasked state dump is sent after a quiet time when it
 * no longer matches the confirmed state. work() drives reading and answering, guarded against
 * re-entry and deferred through schedule(); a controller that takes no output, or leaves half a
 * command too long, is closed.
 */
#include "unitport/controllerconnection.h"

#include "platform/unacknowledgedbytes.h"
#include "room/unitlink.h"
#include "unitport/unitport.h"

#include <QScopedValueRollback>

#include <algorithm>

namespace {

// Read at a time outside an update: a few commands, so that a header frame among them begins
// an update that is read at the unit's pace from then on.
constexpr qint64 CommandReadSize = 256;
// How often an output that is not taken is looked at again.
constexpr std::chrono::milliseconds OutputLook{500};

QByteArray bytesOf(const std::string &text) { return QByteArray::fromStdString(text); }

} // namespace

ControllerConnection::ControllerConnection(QTcpSocket *socket, UnitPort &port, QObject *parent)
    : QObject(parent)
    , m_port(port)
    , m_socket(socket)
    , m_peerName(QStringLiteral("%1 port %2").arg(socket->peerAddress().toString()).arg(socket->peerPort()))
    , m_peerAddress(socket->peerAddress())
    , m_writer(*socket, port.limits().writePause)
{
    // As a child the socket is deleted with this connection.
    socket->setParent(this);
    // Only what is about to be handed on is kept here; the rest waits in the system and holds
    // the controller back.
    socket->setReadBufferSize(CommandReadSize * 4);
    // Nagle's delay is turned off so that short replies leave at once.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const protocol::StateDump known = unitState();
    m_view.state = known;
    // The mode counts as known only when the link has confirmed one, since unitState() reports
    // Local without it.
    m_view.modeKnown = m_port.link().confirmed().mode().has_value();
    m_lastActivity.start();
    // m_later serves both the delayed unasked dump and the periodic output check; each ends in
    // schedule().
    m_later.setSingleShot(true);
    m_updatePause.setSingleShot(true);
    m_updatePause.setInterval(port.limits().updatePause);
    connect(&m_later, &QTimer::timeout, this, &ControllerConnection::schedule);
    m_partialCommand.setSingleShot(true);
    m_partialCommand.setInterval(port.limits().partialCommand);
    connect(&m_partialCommand, &QTimer::timeout, this, [this] {
        // The reason gives the limit in seconds, e.g. an interval of 3000 ms reads "3 s".
        close(QStringLiteral("half a command for %1 s").arg(m_partialCommand.interval() / 1000.0));
    });
    connect(&m_updatePause, &QTimer::timeout, this, [this] {
        // Bytes that wait here are not a pause of the controller's.
        if (m_socket && m_socket->bytesAvailable() > 0) {
            // The pause is counted again from now instead of ending the update.
            m_updatePause.start();
            return;
        }
        takePieces(m_input.streamPaused());
    });
    connect(&m_writer, &PacedWriter::written, this, [this] {
        // A write counts as activity, which holds off an unasked dump; output left unsent is then
        // looked at again.
        m_lastActivity.restart();
        checkOutput();
    });
    // Read at once: a command waits for no other turn of the event loop on its way to the unit.
    connect(socket, &QTcpSocket::readyRead, this, [this] {
        // While work() runs, a readyRead emitted from inside it only asks for a later pass, so
        // work() never nests.
        if (m_working)
            schedule();
        else
            work();
    });
    // Queued, so the end is handled after the socket's own signal has returned.
    connect(socket, &QTcpSocket::disconnected, this, &ControllerConnection::ended, Qt::QueuedConnection);
    // A first pass, e.g. to offer a dump to a controller that sends nothing.
    schedule();
}

ControllerConnection::~ControllerConnection()
{
    // The socket outlives this body until the QObject base deletes its children, so its signals
    // are cut first.
    if (m_socket)
        m_socket->disconnect(this);
}

void ControllerConnection::schedule()
{
    // Any number of calls before the queued work() runs collapse into one pass.
    if (m_scheduled || m_closing)
        return;
    m_scheduled = true;
    // Never inside the session's own signal: what this does may make the session signal again.
    QMetaObject::invokeMethod(this, &ControllerConnection::work, Qt::QueuedConnection);
}

void ControllerConnection::work()
{
    // Cleared first, so that something during this pass can ask for another.
    m_scheduled = false;
    if (m_closing || !m_socket || m_working)
        return;
    // m_working returns to false on every way out of this pass.
    const QScopedValueRollback working(m_working, true);
    // Answers first to free queue room before reading, then those for what was just read; a dump
    // is offered only with the queue empty, and output is checked last.
    answerRequests();
    readInput();
    answerRequests();
    offerUnaskedDump();
    checkOutput();
}

void ControllerConnection::readInput()
{
    const UnitPortLimits &limits = m_port.limits();
    while (!m_closing && m_socket && m_socket->bytesAvailable() > 0) {
        // Another controller's update holds the unit's link: this one's bytes wait.
        if (m_port.relayBusyFor(this))
            return;
        qint64 budget = CommandReadSize;
        if (m_input.receivingUpdate()) {
            // At the unit's pace: the port looks again as the unit takes what was written.
            budget = limits.relayWindow - m_port.relayUndelivered();
            if (budget <= 0)
                return;
        } else if (static_cast<int>(m_requests.size()) >= limits.queuedCommands) {
            // With the queue full nothing more is read, and TCP holds the controller back.
            return;
        }
        const QByteArray bytes = m_socket->read(std::min(budget, m_socket->bytesAvailable()));
        if (bytes.isEmpty())
            return;
        m_lastActivity.restart();
        takePieces(m_input.feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))));
        if (m_input.receivingUpdate())
            m_updatePause.start();
        else
            m_updatePause.stop();
        // Bytes kept outside an update are a command not yet ended (or an update's start).
        if (m_input.kept() > 0 && !m_input.receivingUpdate()) {
            // Started only once, so the limit counts from the first kept byte, not the latest
            // read.
            if (!m_partialCommand.isActive())
                m_partialCommand.start();
        } else {
            m_partialCommand.stop();
        }
    }
}

void ControllerConnection::takePieces(const std::vector<protocol::ControllerInput::Piece> &pieces)
{
    using Kind = protocol::ControllerInput::Piece::Kind;
    QByteArray frames;
    // Consecutive frames go to the port in one call, flushed at an update's end and after the last
    // piece.
    const auto relayFrames = [this, &frames] {
        if (frames.isEmpty())
            return;
        // Marks that the port has an update under way from this connection, for updateEnded() and
        // close() to report.
        m_relaying = true;
        m_port.relayFrames(*this, frames);
        frames.clear();
    };
    for (const protocol::ControllerInput::Piece &piece : pieces) {
        switch (piece.kind) {
        case Kind::CommandLine:
            takeCommand(piece.bytes);
            break;
        case Kind::UpdateFrame:
            frames += bytesOf(piece.bytes);
            break;
        case Kind::UpdateEnded:
            relayFrames();
            updateEnded(piece.note);
            break;
        case Kind::Skipped:
            m_skippedBytes += static_cast<qint64>(piece.bytes.size());
            // Only the first skip per connection is logged; later ones are only counted.
            if (!std::exchange(m_skippedLogged, true))
                emit logLine(QStringLiteral("unit port: skipped what %1 sent (%2); the unit is sent only whole "
                                            "commands and frames")
                                 .arg(m_peerName, QString::fromStdString(piece.note)));
            break;
        }
    }
    relayFrames();
}

void ControllerConnection::takeCommand(const std::string &line)
{
    const protocol::UnitCommand command = protocol::parseUnitCommand(line);
    if (const auto *malformed = std::get_if<protocol::MalformedCommand>(&command)) {
        // The unit skips it without an answer, and so does its port.
        m_skippedBytes += static_cast<qint64>(line.size()) + 2;
        if (!std::exchange(m_skippedLogged, true))
            emit logLine(QStringLiteral("unit port: skipped what %1 sent (%2); the unit is sent only whole "
                                        "commands and frames")
                             .arg(m_peerName, QString::fromStdString(malformed->problem)));
        return;
    }
    Request request;
    if (const auto *level = std::get_if<protocol::LevelSetting>(&command)) {
        auto &believed = m_view.state.positions[static_cast<std::size_t>(level->faderIndex)];
        // A controller that, right after an unasked dump, sets a value other than the dump's may
        // not have seen it; the doubt makes viewIsCurrent() false so that a new dump is offered.
        if (m_unaskedInFlight && m_unaskedInFlight->positions[static_cast<std::size_t>(level->faderIndex)] != level->position)
            m_view.doubt = true;
        believed = level->position;
        request.command = *level;
    } else if (const auto *mode = std::get_if<protocol::Mode>(&command)) {
        if (m_unaskedInFlight && m_unaskedInFlight->mode != *mode)
            m_view.doubt = true;
        m_view.state.mode = *mode;
        m_view.modeKnown = true;
        request.command = *mode;
    } else {
        request.command = protocol::StateRequest{};
    }
    // Any command ends the window in which an unasked dump is compared.
    m_unaskedInFlight.reset();
    m_requests.push_back(request);
    // Handed on before whatever follows it in the stream (an update's frames) is taken.
    answerRequests();
}

void ControllerConnection::updateEnded(const std::string &why)
{
    // An end with no frames relayed reports nothing to the port.
    if (!std::exchange(m_relaying, false))
        return;
    if (why == protocol::ControllerInput::EndOfFile)
        m_port.relayFinished(*this);
    else
        m_port.relayBroken(*this);
}

void ControllerConnection::answerRequests()
{
    // Stops at the first request not yet answerable, so replies keep the commands' order.
    while (!m_requests.empty() && !m_closing) {
        if (!answer(m_requests.front()))
            return;
        m_requests.pop_front();
    }
}

bool ControllerConnection::answer(Request &request)
{
    UnitLink &link = m_port.link();
    UnitSession &session = link.session();
    // While the link is down, every request waits.
    if (!link.isUp())
        return false;
    if (std::holds_alternative<protocol::StateRequest>(request.command)) {
        if (!request.handed) {
            // Fresh: the unit is asked, or a request already on its way is waited for.
            if (!session.stateRequested()) {
                if (!session.isFree())
                    return false;
                session.askForState();
                if (!session.stateRequested())
                    return false;
            }
            // The dump count at the time of asking: with a mark of 5, only a sixth applied dump
            // answers this request.
            request.mark = m_port.dumpsApplied();
            request.handed = true;
            // Waiting for the dump, a later pass answers.
            return false;
        }
        if (m_port.dumpsApplied() <= request.mark)
            return false;
        const protocol::StateDump state = unitState();
        reply(protocol::stateDumpReply(state));
        // The controller now holds exactly this state, so the view becomes it, free of doubt.
        m_view = View{state, true, false};
        return true;
    }
    if (const auto *level = std::get_if<protocol::LevelSetting>(&request.command)) {
        if (!request.handed) {
            request.handed = true;
            // Acknowledgements counted at or below this mark belong to commands sent before this
            // one.
            request.mark = m_port.commandsSent();
            // Refused (the unit shows Local): answered as the unit answers every command; the
            // unasked dump that follows shows the controller the level the unit kept.
            if (!link.setLevel(level->faderIndex, level->position).isEmpty()) {
                reply(protocol::acknowledgementReply());
                return true;
            }
        }
        // Waits until an acknowledgement of this fader was read after the mark, or the level is no
        // longer under way.
        if (!request.answered && session.levelUnderway(level->faderIndex))
            return false;
        reply(protocol::acknowledgementReply());
        return true;
    }
    // The one alternative left is Mode.
    const protocol::Mode mode = std::get<protocol::Mode>(request.command);
    if (!request.handed) {
        request.handed = true;
        request.mark = m_port.commandsSent();
        if (!link.setMode(mode).isEmpty()) {
            reply(protocol::acknowledgementReply());
            return true;
        }
    }
    if (!request.answered && session.modeUnderway())
        return false;
    reply(protocol::acknowledgementReply());
    return true;
}

void ControllerConnection::acknowledgementRead(std::uint64_t count, int key)
{
    if (m_requests.empty())
        return;
    Request &head = m_requests.front();
    // Only an acknowledgement counted after the head was handed on can answer it.
    if (!head.handed || count <= head.mark)
        return;
    const auto *level = std::get_if<protocol::LevelSetting>(&head.command);
    const bool sameKey = level ? level->faderIndex == key : (std::holds_alternative<protocol::Mode>(head.command) && key == ModeKey);
    // That value or a later one of the same key, sent after this was asked.
    if (sameKey)
        head.answered = true;
}

void ControllerConnection::passModeReport(protocol::Mode mode)
{
    if (m_closing)
        return;
    // The view follows the report, so no dump is offered for it.
    reply(protocol::modeReportReply(mode));
    m_view.state.mode = mode;
    m_view.modeKnown = true;
}

void ControllerConnection::reply(const std::string &bytes)
{
    m_lastActivity.restart();
    m_writer.send(bytesOf(bytes));
}

void ControllerConnection::offerUnaskedDump()
{
    // Only with no requests queued, all replies written, the link up and no relay under way for
    // any controller.
    if (!m_requests.empty() || !m_writer.idle() || !m_port.link().isUp() || m_port.relayBusyFor(nullptr))
        return;
    if (viewIsCurrent())
        return;
    // E.g. a quiet time of 300 ms with 120 ms since the last activity sets a timer of 180 ms.
    const qint64 quietFor = m_port.limits().quietTime.count() - m_lastActivity.elapsed();
    if (quietFor > 0) {
        m_later.start(std::chrono::milliseconds(quietFor));
        return;
    }
    const protocol::StateDump state = unitState();
    reply(protocol::stateDumpReply(state));
    m_view = View{state, true, false};
    // Kept so that the next command can be compared with what the dump showed.
    m_unaskedInFlight = state;
}

bool ControllerConnection::viewIsCurrent() const
{
    if (m_view.doubt)
        return false;
    const ConfirmedState &confirmed = m_port.link().confirmed();
    const std::optional<protocol::Mode> mode = confirmed.mode();
    // A mode the link has not confirmed does not make the view stale.
    if (mode && (!m_view.modeKnown || m_view.state.mode != *mode))
        return false;
    return m_view.state.positions == confirmed.levels();
}

protocol::StateDump ControllerConnection::unitState() const
{
    const ConfirmedState &confirmed = m_port.link().confirmed();
    protocol::StateDump state;
    state.positions = confirmed.levels();
    state.mode = confirmed.mode().value_or(protocol::Mode::Local);
    return state;
}

void ControllerConnection::checkOutput()
{
    if (m_closing || !m_socket)
        return;
    // Output not yet taken: waiting in the writer, in the socket's buffer, and sent but
    // unacknowledged (0 when that is not known).
    const qint64 pending = m_writer.waitingBytes() + m_socket->bytesToWrite()
                           + unacknowledgedBytes(m_socket->socketDescriptor()).value_or(0);
    const UnitPortLimits &limits = m_port.limits();
    if (pending > limits.unsentBytes) {
        close(QStringLiteral("not reading: %1 bytes not taken").arg(pending));
        return;
    }
    if (pending == 0) {
        m_stuckOutput = -1;
        return;
    }
    // Any drop in pending counts as progress and restarts the stuck clock; no drop lets it run on.
    if (m_stuckOutput < 0 || pending < m_stuckOutput) {
        m_stuckOutput = pending;
        m_outputStuckSince.start();
    } else if (m_outputStuckSince.elapsed() >= limits.stuckOutput.count()) {
        close(QStringLiteral("not reading: nothing taken for %1 s").arg(static_cast<double>(limits.stuckOutput.count()) / 1000.0));
        return;
    }
    // Looks again within 500 ms while output is pending, without pushing a sooner timer later.
    if (!m_later.isActive() || m_later.remainingTime() > OutputLook.count())
        m_later.start(OutputLook);
}

void ControllerConnection::close(const QString &why)
{
    // Runs only once; later calls do nothing.
    if (std::exchange(m_closing, true))
        return;
    m_later.stop();
    m_updatePause.stop();
    m_partialCommand.stop();
    // An update cut off by the close is reported broken to the port.
    if (std::exchange(m_relaying, false))
        m_port.relayBroken(*this);
    if (m_socket) {
        m_socket->disconnect(this);
        // Unsent bytes are dropped, not flushed.
        m_socket->abort();
    }
    emit closed(this, why);
}

void ControllerConnection::ended()
{
    if (m_closing)
        return;
    // Whole commands and frames it sent before its close still count; a partial one is dropped.
    if (m_socket && m_socket->bytesAvailable() > 0 && !m_port.relayBusyFor(this)) {
        const QByteArray rest = m_socket->readAll();
        takePieces(m_input.feed(std::string_view(rest.constData(), static_cast<std::size_t>(rest.size()))));
    }
    // The parser's last pieces: a pending update end and any partial command.
    takePieces(m_input.connectionClosed());
    close(m_skippedBytes > 0 ? QStringLiteral("closed by the controller (%1 bytes skipped)").arg(m_skippedBytes)
                             : QStringLiteral("closed by the controller"));
}
