/*
 * Queues chunks of bytes for one socket and writes them one per turn, with a single-shot timer
 * keeping the writes a pause apart. send writes at once when no turn is pending and the pause has
 * already passed, and each write is reported through written().
 */
#include "unitport/pacedwriter.h"

#include <QTcpSocket>

PacedWriter::PacedWriter(QTcpSocket &socket, std::chrono::milliseconds pause, QObject *parent)
    : QObject(parent)
    , m_socket(socket)
    , m_pause(pause)
{
    m_turn.setSingleShot(true);
    m_turn.setTimerType(Qt::PreciseTimer);
    connect(&m_turn, &QTimer::timeout, this, &PacedWriter::writeNext);
}

void PacedWriter::send(const QByteArray &bytes)
{
    m_waiting.push_back(bytes);
    m_waitingBytes += bytes.size();
    if (!m_turn.isActive())
        writeNext();
}

// Example: with a 30 ms pause and the last write 12 ms ago, the turn is set for 18 ms. Before the
// first write sinceLastWrite is very large, so the first chunk goes out at once.
void PacedWriter::writeNext()
{
    if (m_waiting.empty())
        return;
    // A connection that has ended takes nothing more.
    if (m_socket.state() != QAbstractSocket::ConnectedState) {
        m_waiting.clear();
        m_waitingBytes = 0;
        return;
    }
    const qint64 wait = m_pause.count() - sinceLastWrite();
    if (wait > 0) {
        m_turn.start(std::chrono::milliseconds(wait));
        return;
    }
    const QByteArray bytes = m_waiting.front();
    m_waiting.pop_front();
    m_waitingBytes -= bytes.size();
    m_socket.write(bytes);
    m_socket.flush();
    m_lastWrite.start();
    emit written(bytes);
    if (!m_waiting.empty())
        m_turn.start(m_pause);
}
