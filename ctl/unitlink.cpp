/*
 * UnitLink wraps a ClientSocket for one unit and reports through three optional callbacks, each
 * checked before use. open arms a single-shot timer that closes the socket and reports a loss if
 * the connect takes too long; a completed connect stops it. Incoming chunks are joined to any kept
 * partial reply and parsed. m_open records whether the connection is up and stops replies from
 * being delivered once close runs.
 */
#include "ctl/unitlink.h"

#include "ctl/output.h"
#include "console/visiblebytes.h"

namespace {

// Enough of what did not fit to recognise it.
constexpr qsizetype UnexpectedKept = 32;

} // namespace

UnitLink::UnitLink(const UnitAddress &unit, int timeoutMs, bool verbose, QObject *parent)
    : QObject(parent)
    , m_unit(unit)
    , m_timeoutMs(timeoutMs)
    , m_verbose(verbose)
{
    m_connectWait.setSingleShot(true);
    connect(&m_connectWait, &QTimer::timeout, this, [this] {
        m_socket.close();
        const QString why = QStringLiteral("not connected within %1 ms").arg(m_timeoutMs);
        log(why);
        if (onLost)
            onLost(why);
    });
    connect(&m_socket, &ClientSocket::connected, this, &UnitLink::sockMain_Connected);
    connect(&m_socket, &ClientSocket::dataArrival, this, &UnitLink::sockMain_DataArrival);
    connect(&m_socket, &ClientSocket::connectionFailed, this, &UnitLink::sockMain_ConnectionFailed);
}

void UnitLink::open()
{
    m_socket.setRemoteHost(m_unit.host);
    m_socket.setRemotePort(m_unit.port);
    log(QStringLiteral("connecting"));
    m_connectWait.start(m_timeoutMs);
    m_socket.connectToRemote();
}

void UnitLink::send(const QByteArray &bytes, const QString &shown)
{
    // Made visible only when shown: a whole update can pass through here.
    if (m_verbose)
        log(QStringLiteral("sent %1").arg(shown.isEmpty() ? console::visibleBytes(bytes) : shown));
    m_socket.sendData(bytes);
}

void UnitLink::close()
{
    m_connectWait.stop();
    // Clearing m_open here stops sockMain_DataArrival from handing on any replies still left in
    // the chunk it is looping over.
    m_open = false;
    m_socket.close();
}

void UnitLink::closeAfterDelivery()
{
    m_connectWait.stop();
    m_open = false;
    m_socket.disconnectFromRemote();
}

void UnitLink::sockMain_Connected()
{
    m_connectWait.stop();
    m_open = true;
    // Bytes left from a previous connection are dropped, so a new stream never starts in the
    // middle of an old reply.
    m_buffer.clear();
    log(QStringLiteral("connected"));
    if (onOpened)
        onOpened();
}

void UnitLink::sockMain_DataArrival()
{
    const QByteArray chunk = m_socket.getData();
    if (m_verbose)
        log(QStringLiteral("received %1").arg(console::visibleBytes(chunk)));
    protocol::StreamReplies read =
        protocol::streamReplies(std::move(m_buffer), std::string_view(chunk.constData(), chunk.size()));
    // Whatever the parser kept as an unfinished reply waits here for the next chunk.
    m_buffer = std::move(read.kept);
    if (!read.skipped.empty())
        m_unexpected = (m_unexpected + QByteArray::fromStdString(read.skipped)).right(UnexpectedKept);
    for (const protocol::Reply &reply : read.replies) {
        // A reply may end the job, and with it the link: the rest is nobody's.
        if (!m_open || !onReply)
            break;
        onReply(reply);
    }
}

void UnitLink::sockMain_ConnectionFailed()
{
    m_connectWait.stop();
    // m_open, read before it is cleared, tells a dropped connection apart from one that never came
    // up.
    const QString why = m_open ? QStringLiteral("connection closed (%1)").arg(m_socket.errorString())
                               : QStringLiteral("not connected: %1").arg(m_socket.errorString());
    m_open = false;
    log(why);
    if (onLost)
        onLost(why);
}

void UnitLink::log(const QString &line) const
{
    if (m_verbose)
        output::exchange(m_unit.name(), line);
}
