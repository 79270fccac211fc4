/*
 * Plays a unit that floods, on a thread of its own: run() listens on port 10001 at the given
 * address, accepts one connection, writes the chunk over and over until `total` bytes have gone,
 * waits for the semaphore before writing the afterword, then holds the link open until stopped.
 * The state, the count written and the stop flag are atomics that the test's thread reads while
 * run() goes on. The destructor sets the stop flag and releases the semaphore so that run() leaves
 * any wait before wait() joins it.
 */
#include "tests/hostile/floodingpeer.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>

namespace {

constexpr quint16 Port = 10001;
constexpr int PollMs = 50;
// However long the test may take to connect or to let the afterword go.
constexpr int PatienceMs = 60000;

// Writes everything, waiting as the receiver makes room; false once the link is gone or the
// peer is told to stop.
template <typename Stop>
bool writeAll(QTcpSocket &socket, const char *data, qint64 size, Stop stop)
{
    socket.write(data, size);
    while (socket.bytesToWrite() > 0) {
        if (stop() || socket.state() != QAbstractSocket::ConnectedState)
            return false;
        // A short wait rather than an unbounded one, so that the stop flag and the link are
        // checked every 50 ms even while the receiver takes nothing.
        socket.waitForBytesWritten(PollMs);
    }
    return true;
}

} // namespace

FloodingPeer::FloodingPeer(const QHostAddress &address, QByteArray chunk, qint64 total, QByteArray afterword)
    : m_address(address)
    , m_chunk(std::move(chunk))
    , m_total(total)
    , m_afterword(std::move(afterword))
{
}

FloodingPeer::~FloodingPeer()
{
    m_stopping = true;
    m_afterwordAllowed.release();
    wait();
}

void FloodingPeer::run()
{
    QTcpServer server;
    if (!server.listen(m_address, Port)) {
        m_state = Failed;
        return;
    }
    m_state = Listening;
    // `waited` adds up poll periods rather than measured time, so the patience is reached after
    // about 1200 polls.
    for (int waited = 0; !server.hasPendingConnections(); waited += PollMs) {
        if (stopping() || waited > PatienceMs)
            return;
        server.waitForNewConnection(PollMs);
    }
    QTcpSocket *socket = server.nextPendingConnection();
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Closing the server after the first accept keeps any other controller from connecting while
    // the flood goes on.
    server.close();

    const auto stop = [this] { return stopping(); };
    while (m_written < m_total) {
        // The last write is cut to what is left: 61-byte chunks and a 48 MiB total end with a
        // 60-byte write.
        const qint64 size = std::min<qint64>(m_chunk.size(), m_total - m_written);
        if (!writeAll(*socket, m_chunk.constData(), size, stop))
            return;
        m_written += size;
    }
    // The destructor's release also wakes this wait, so stopping() is checked to tell a stop from
    // the test's go-ahead.
    if (!m_afterwordAllowed.tryAcquire(1, PatienceMs) || stopping())
        return;
    if (!writeAll(*socket, m_afterword.constData(), m_afterword.size(), stop))
        return;
    m_state = AfterwordWritten;
    while (!stopping() && socket->state() == QAbstractSocket::ConnectedState)
        socket->waitForReadyRead(PollMs);
}
