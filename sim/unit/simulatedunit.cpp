/*
 * Plays the unit's side of one TCP connection at a time. acceptConnections() hands each socket,
 * possibly after a delay, to takeUp(). takeUp() resets the per-connection state and wires
 * readyRead and the read pacer's due() to readFromController(). Bytes that are read pass through
 * the InputFramer, and handlePieces() routes its pieces to command handling, the update receiver
 * or the log. Replies go through reply() to the ReplyPacer. The faults in m_faults bend each of
 * these steps, and dropController() undoes takeUp().
 */
#include "sim/unit/simulatedunit.h"

#include "sim/unit/intelhex.h"
#include "sim/unit/unitcommand.h"
#include "console/visiblebytes.h"

#include <QTcpSocket>

#ifdef Q_OS_UNIX
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

#include <algorithm>

namespace sim {

namespace {

const QByteArray Acknowledgement = QByteArrayLiteral("X");
// Position p goes out as the character 48 + p: 3 gives '3', 10 gives ':'.
constexpr char PositionBase = '0';

QString peerName(const QTcpSocket *socket)
{
    return QStringLiteral("%1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort());
}

// The report has the same "s=" form that a controller uses to set the mode.
QByteArray modeReport(ControlMode mode) { return QByteArrayLiteral("s=") + modeCharacter(mode); }

// With the stall fault the unit's buffers stay small, so that bytes it does not read soon
// stay with the controller instead of piling up in this host.
constexpr qint64 StalledBufferSize = 4096;

} // namespace

SimulatedUnit::SimulatedUnit(QObject *parent)
    : QObject(parent)
{
    // Every channel starts at OffPosition until setLevels() or a level command changes it.
    m_levels.fill(OffPosition);
    m_updatePause.setSingleShot(true);
    // By default 500 ms of silence ends an update that has no end record; setUpdatePauseMs()
    // replaces this.
    m_updatePause.setInterval(500);
    connect(&m_server, &QTcpServer::newConnection, this, &SimulatedUnit::acceptConnections);
    // When the pause runs out, the framer closes the running update, and its pieces take the same
    // path as input that was read.
    connect(&m_updatePause, &QTimer::timeout, this, [this] { handlePieces(m_framer.streamPaused()); });
    connect(&m_pacer, &ReplyPacer::wrote, this, &SimulatedUnit::wrote);
    // Each top-up retries the read, so bytes held back by the read pacer are still taken when no
    // new readyRead arrives.
    connect(&m_readPacer, &ReadPacer::due, this, &SimulatedUnit::readFromController);
    connect(&m_pacer, &ReplyPacer::closing, this,
            [this] { log(QStringLiteral("closing the connection after %1 commands").arg(m_commandCount)); });
}

SimulatedUnit::~SimulatedUnit()
{
    // The sockets die with the server, after this object's members: keep their last
    // signals from reaching a half-destroyed unit.
    m_server.close();
    for (QTcpSocket *socket : m_server.findChildren<QTcpSocket *>())
        socket->disconnect(this);
}

bool SimulatedUnit::listen(const QHostAddress &address, quint16 port)
{
    if (!m_server.listen(address, port))
        return false;
#ifdef Q_OS_UNIX
    // Qt has no option for it; connections inherit it from the listening socket.
    if (m_segmentSize > 0) {
        const int segment = m_segmentSize;
        ::setsockopt(static_cast<int>(m_server.socketDescriptor()), IPPROTO_TCP, TCP_MAXSEG, &segment,
                     sizeof segment);
    }
#endif
    return true;
}

void SimulatedUnit::stop()
{
    // Closing the server only stops new connections; the current controller is dropped on its own.
    m_server.close();
    if (m_controller)
        dropController(QStringLiteral("unit stopped"));
}

void SimulatedUnit::setLevels(const Levels &levels)
{
    // Out-of-range values are pulled to the nearer end instead of being refused.
    for (std::size_t i = 0; i < levels.size(); ++i)
        m_levels[i] = std::clamp(levels[i], TopPosition, OffPosition);
}

void SimulatedUnit::setFaults(const UnitFaults &faults)
{
    m_faults = faults;
    // Only the reply-shaping faults go to the pacer; the others are read from m_faults where they
    // apply.
    m_pacer.setChunkSize(faults.chunkSize);
    m_pacer.setGarbage(faults.garbage);
}

void SimulatedUnit::setWritePauseMs(int pauseMs) { m_pacer.setWritePauseMs(pauseMs); }

void SimulatedUnit::setUpdatePauseMs(int pauseMs) { m_updatePause.setInterval(pauseMs); }

bool SimulatedUnit::hasController() const
{
    return m_controller && m_controller->state() == QAbstractSocket::ConnectedState;
}

QByteArray SimulatedUnit::stateDump() const
{
    QByteArray dump = QByteArrayLiteral("d") + DumpFiller;
    for (const int position : m_levels)
        dump += static_cast<char>(PositionBase + position);
    dump += modeCharacter(m_mode);
    return dump;
}

void SimulatedUnit::frontPanelToggle()
{
    m_mode = m_mode == ControlMode::Remote ? ControlMode::Local : ControlMode::Remote;
    emit modeChanged(m_mode);
    QString line = QStringLiteral("front panel: mode %1").arg(QString::fromLatin1(modeName(m_mode)));
    // The report goes through reply(), so the join, chunk and garbage faults shape it as they do
    // any other reply.
    if (hasController())
        reply(modeReport(m_mode), 0, line, QStringLiteral("report"));
    else
        line += QStringLiteral(", no controller to tell");
    log(line);
}

void SimulatedUnit::acceptConnections()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        // LowDelayOption turns off Nagle's algorithm, so small replies are not held back to be
        // sent together.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        if (m_receiveBufferSize > 0)
            socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, m_receiveBufferSize);
        // With no accept delay the socket is taken up inside this same call.
        if (m_faults.acceptDelayMs <= 0) {
            takeUp(socket);
            continue;
        }
        log(QStringLiteral("connection from %1: taken up in %2 ms (--accept-delay)")
                .arg(peerName(socket))
                .arg(m_faults.acceptDelayMs));
        // The socket may be deleted before the timer fires, so it is held through a QPointer. A
        // socket that disconnected in the meantime is thrown away and does not replace the current
        // controller.
        const QPointer<QTcpSocket> waiting(socket);
        QTimer::singleShot(m_faults.acceptDelayMs, this, [this, waiting] {
            if (!waiting)
                return;
            if (waiting->state() != QAbstractSocket::ConnectedState) {
                log(QStringLiteral("a delayed connection ended before it was taken up"));
                waiting->deleteLater();
                return;
            }
            takeUp(waiting);
        });
    }
}

void SimulatedUnit::takeUp(QTcpSocket *socket)
{
    // There is only one controller: a new connection drops the old one, which also ends any update
    // it was sending.
    if (m_controller)
        dropController(QStringLiteral("replaced by a new connection"));

    m_controller = socket;
    // The name is kept for the log line that dropController() writes after the socket is gone.
    m_controllerName = peerName(socket);
    // A fresh framer starts with no partial line and no update; dropController() has already
    // closed out the old one.
    m_framer = InputFramer{};
    m_heldReply.clear();
    m_commandCount = 0;
    m_bytesTaken = 0;
    m_bytesRead = 0;
    // These limits are set before the read pacer's limit below, which replaces the Qt read buffer
    // size when the pacer is limited.
    if (m_faults.stallAfterBytes > 0) {
        socket->setReadBufferSize(StalledBufferSize);
        socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, StalledBufferSize);
    }
    m_pacer.setSocket(socket);
    // A slow unit keeps no more than it is about to take: the rest waits in the system's
    // receive buffer, which fills and holds the sender back.
    if (m_readPacer.isLimited())
        socket->setReadBufferSize(m_readPacer.largestTake());
    m_readPacer.start();
    connect(socket, &QTcpSocket::readyRead, this, &SimulatedUnit::readFromController);
    // The socket is checked against m_controller so that a late signal from a replaced socket
    // cannot drop the connection that took its place.
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        if (socket != m_controller)
            return;
        // What arrived before the close is the unit's to read, however slowly it reads.
        if (const qint64 rest = readableBytes(); rest > 0)
            takeInput(rest);
        // Taking it may have ended the connection already (--close-after).
        if (socket == m_controller)
            dropController(QStringLiteral("connection closed"));
    });
    QString connected = QStringLiteral("controller connected from %1").arg(m_controllerName);
    if (m_readPacer.isLimited())
        connected += QStringLiteral(", reading %1 bytes per second").arg(m_readPacer.rate());
    if (m_receiveBufferSize > 0)
        connected += QStringLiteral(", receive buffer %1 bytes")
                         .arg(socket->socketOption(QAbstractSocket::ReceiveBufferSizeSocketOption).toInt());
    log(connected);
    emit controllerConnected();
    // Bytes that came while the connection waited to be taken up.
    if (socket->bytesAvailable() > 0)
        readFromController();
}

void SimulatedUnit::dropController(const QString &why)
{
    QTcpSocket *socket = m_controller;
    m_controller = nullptr;
    // The pacer loses its socket first, so anything the closing pieces would send is thrown away
    // instead of queued.
    m_pacer.setSocket(nullptr);
    m_readPacer.stop();
    m_updatePause.stop();
    // An update still in progress ends here and is reported like any other update.
    handlePieces(m_framer.connectionClosed());
    if (!m_heldReply.isEmpty())
        log(QStringLiteral("held reply %1 never went out").arg(console::visibleBytes(m_heldReply)));
    m_heldReply.clear();
    // Cutting the signals first keeps abort()'s disconnected signal from running the lambda in
    // takeUp(). deleteLater() is used because this can run inside one of that socket's own
    // signals.
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    log(QStringLiteral("controller %1 gone: %2").arg(m_controllerName, why));
}

void SimulatedUnit::readFromController()
{
    // Ticks from the read pacer can still arrive after the controller is gone.
    if (!m_controller)
        return;
    const qint64 available = readableBytes();
    // An unlimited pacer grants everything available. Otherwise it grants as many whole bytes as
    // the allowance holds, and the rest waits for the next due().
    if (available > 0)
        takeInput(m_readPacer.take(available));
}

qint64 SimulatedUnit::readableBytes() const
{
    qint64 available = m_controller->bytesAvailable();
    // With a stall limit of 100 and 90 bytes taken, at most 10 more are readable. At the limit
    // this is 0, and nothing more is read on this connection.
    if (m_faults.stallAfterBytes > 0)
        available = std::min(available, m_faults.stallAfterBytes - m_bytesTaken);
    return available;
}

void SimulatedUnit::takeInput(qint64 count)
{
    const QByteArray bytes = m_controller->read(count);
    // read() may return fewer bytes than asked for; an empty result leaves nothing to handle.
    if (bytes.isEmpty())
        return;
    if (m_faults.stallAfterBytes > 0) {
        m_bytesTaken += bytes.size();
        if (m_bytesTaken >= m_faults.stallAfterBytes)
            log(QStringLiteral("stalled after %1 bytes: reading no more (--stall-after)").arg(m_bytesTaken));
    }
    emit taken(bytes.size());
    handlePieces(m_framer.feed(bytes));
    // Every read during an update restarts the pause timer, so the update ends only after the full
    // quiet time. Outside an update the timer must not run.
    if (m_framer.receivingUpdate())
        m_updatePause.start();
    else
        m_updatePause.stop();
    // Closed in the same turn as the read, before the system acknowledges the bytes on its own.
    m_bytesRead += bytes.size();
    const qint64 closeAt = m_faults.closeAfterBytes;
    // This fires only on the read that crosses the limit. With a limit of 100, reads of 60 and
    // then 50 give 110 >= 100 and 60 < 100, so the second read closes the connection. No later
    // read fires again.
    if (closeAt > 0 && m_bytesRead >= closeAt && m_bytesRead - bytes.size() < closeAt) {
        log(QStringLiteral("closing the connection after %1 bytes (--close-after-bytes)").arg(m_bytesRead));
        // closeNow() also drops the replies that this very read has just queued.
        m_pacer.closeNow();
    }
}

void SimulatedUnit::handlePieces(const QList<InputFramer::Piece> &pieces)
{
    using Kind = InputFramer::Piece::Kind;
    for (const InputFramer::Piece &piece : pieces) {
        switch (piece.kind) {
        case Kind::CommandLine:
            handleCommandLine(piece.bytes);
            break;
        case Kind::HeaderFrame:
            // A header frame starts a new update in the receiver. Record frames and problems
            // belong to it until UpdateEnded.
            m_updateReceiver.begin(piece.bytes);
            log(QStringLiteral("update: header frame %1").arg(console::visibleBytes(piece.bytes)));
            break;
        case Kind::RecordFrame:
            m_updateReceiver.addRecordFrame(piece.bytes);
            break;
        case Kind::UpdateEnded:
            finishUpdate(piece.note);
            break;
        case Kind::Incomplete:
            // A frame cut short counts as a problem of the update, not as skipped input.
            m_updateReceiver.addProblem(QStringLiteral("%1: %2").arg(piece.note, console::visibleBytes(piece.bytes)));
            break;
        case Kind::Skipped:
            log(QStringLiteral("skipped %1: %2").arg(console::visibleBytes(piece.bytes), piece.note));
            emit inputSkipped(piece.bytes, piece.note);
            break;
        }
    }
}

void SimulatedUnit::handleCommandLine(const QByteArray &line)
{
    // CR LF is put back so that the log and inputSkipped show the line as it arrived.
    const QByteArray received = line + "\r\n";
    const UnitCommand command = UnitCommand::parse(line);
    if (command.kind == UnitCommand::Kind::Malformed) {
        log(QStringLiteral("skipped %1: %2").arg(console::visibleBytes(received), command.problem));
        emit inputSkipped(received, command.problem);
        return;
    }

    // Once closeAfter commands are counted, further well-formed lines are ignored and not counted
    // while the close waits in the pacer. Malformed lines are still reported above.
    if (m_faults.closeAfter > 0 && m_commandCount >= m_faults.closeAfter) {
        log(QStringLiteral("ignored %1: the connection is closing (--close-after)").arg(console::visibleBytes(received)));
        return;
    }
    ++m_commandCount;
    QString logged = QStringLiteral("received %1").arg(console::visibleBytes(received));
    // With ignoreEveryNth 3, commands 3, 6 and 9 have no effect and get no reply, but they still
    // count toward closeAfter.
    if (m_faults.ignoreEveryNth > 0 && m_commandCount % m_faults.ignoreEveryNth == 0) {
        logged += QStringLiteral(": ignored, command %1 (--ignore-every %2)")
                      .arg(m_commandCount)
                      .arg(m_faults.ignoreEveryNth);
    } else {
        switch (command.kind) {
        case UnitCommand::Kind::Dump:
            reply(stateDump(), 0, logged);
            break;
        case UnitCommand::Kind::Level:
            // parse() has already limited the channel to 1..ChannelCount and the position to
            // 0..OffPosition, so channel - 1 is a valid index.
            m_levels[static_cast<std::size_t>(command.channel - 1)] = command.position;
            logged += QStringLiteral(": channel %1 to %2").arg(command.channel).arg(command.position);
            emit levelChanged(command.channel, command.position);
            break;
        case UnitCommand::Kind::Mode:
            m_mode = command.mode;
            logged += QStringLiteral(": mode %1").arg(QString::fromLatin1(modeName(command.mode)));
            emit modeChanged(command.mode);
            break;
        // Malformed commands returned earlier; this case only completes the switch.
        case UnitCommand::Kind::Malformed:
            break;
        }
        // A dump is answered by the dump itself; each of the other commands gets an
        // acknowledgement.
        if (command.kind != UnitCommand::Kind::Dump) {
            if (m_faults.noAck)
                logged += QStringLiteral(", not acknowledged (--no-ack)");
            else
                reply(Acknowledgement, m_faults.ackDelayMs, logged);
        }
    }
    log(logged);

    // The test is == rather than >= so the close is queued once, behind the last command's own
    // reply.
    if (m_faults.closeAfter > 0 && m_commandCount == m_faults.closeAfter)
        m_pacer.closeWhenSent();
}

void SimulatedUnit::reply(const QByteArray &bytes, int delayMs, QString &logged, const QString &what)
{
    // With join, a reply that comes while nothing is held is kept back. The next reply goes out
    // joined to it as one write: a held "X" followed by a dump leaves as "X" then the dump.
    if (m_faults.join && m_heldReply.isEmpty()) {
        m_heldReply = bytes;
        logged += QStringLiteral(", %1 %2 held to go out with the next (--join)").arg(what, console::visibleBytes(bytes));
        return;
    }
    const QByteArray out = m_heldReply + bytes;
    m_heldReply.clear();
    logged += QStringLiteral(", %1 %2").arg(what, console::visibleBytes(out));
    if (delayMs > 0)
        logged += QStringLiteral(" in %1 ms").arg(delayMs);
    // Pieces are mentioned only when the chunk size actually splits this reply.
    if (m_faults.chunkSize > 0 && m_faults.chunkSize < out.size())
        logged += QStringLiteral(" in pieces of %1 bytes").arg(m_faults.chunkSize);
    if (m_faults.garbage)
        logged += QStringLiteral(" after random bytes");
    m_pacer.send(out, delayMs);
}

void SimulatedUnit::finishUpdate(const QString &ending)
{
    const UpdateReport report = m_updateReceiver.finish(ending);
    for (const QString &problem : report.problems)
        log(QStringLiteral("update problem: %1").arg(problem));
    log(report.summary());
    // Each update overwrites the same file; with an empty path nothing is written.
    if (!m_updateFile.isEmpty()) {
        QString error;
        if (IntelHex::writeFile(m_updateFile, report.records, &error))
            log(QStringLiteral("update written as Intel HEX to %1").arg(m_updateFile));
        else
            log(QStringLiteral("could not write %1: %2").arg(m_updateFile, error));
    }
    emit updateReceived(report);
}

} // namespace sim
