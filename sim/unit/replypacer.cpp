/*
 * Holds replies as queued steps, each with an earliest send time. pump() writes the steps in queue
 * order. It waits on a single-shot timer until both that time and the write pause after the last
 * write have passed. A lost or unconnected socket clears the whole queue.
 */
#include "sim/unit/replypacer.h"

#include <QTcpSocket>

#include <algorithm>

namespace sim {

namespace {

constexpr int LongestGarbageBurst = 8;

// A burst may not begin like a reply ("d" state dump, "s" mode report, "X" acknowledgement),
// so that a controller that takes nothing but those three reply forms drops it and loses nothing.
bool beginsLikeReply(char byte) { return byte == 'd' || byte == 's' || byte == 'X'; }

} // namespace

ReplyPacer::ReplyPacer(QObject *parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &ReplyPacer::pump);
    m_clock.start();
}

void ReplyPacer::setSocket(QTcpSocket *socket)
{
    m_socket = socket;
    m_steps.clear();
    m_timer.stop();
    m_lastWriteMs = -1;
}

void ReplyPacer::send(const QByteArray &reply, int delayMs)
{
    const qint64 notBefore = m_clock.elapsed() + std::max(delayMs, 0);
    if (m_garbage)
        m_steps.enqueue({garbageBurst(), notBefore});
    // Without a chunk size the whole reply is one step. Every piece shares the same deadline, so
    // only the write pause spaces them out. An empty reply adds no step.
    const qsizetype piece = m_chunkSize > 0 ? m_chunkSize : reply.size();
    for (qsizetype at = 0; at < reply.size(); at += piece)
        m_steps.enqueue({reply.mid(at, piece), notBefore});
    pump();
}

void ReplyPacer::closeWhenSent()
{
    // A close step's deadline of 0 means it waits only for the steps ahead of it and the write
    // pause.
    m_steps.enqueue({{}, 0, true});
    pump();
}

void ReplyPacer::closeNow()
{
    m_steps.clear();
    m_timer.stop();
    if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->disconnectFromHost();
}

void ReplyPacer::pump()
{
    m_timer.stop();
    while (!m_steps.isEmpty()) {
        if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState) {
            m_steps.clear();
            return;
        }
        qint64 readyAt = m_steps.head().notBeforeMs;
        // -1 means nothing has been written on this socket yet, so no pause applies to the first
        // write.
        if (m_lastWriteMs >= 0)
            readyAt = std::max(readyAt, m_lastWriteMs + m_writePauseMs);
        const qint64 now = m_clock.elapsed();
        if (readyAt > now) {
            m_timer.start(static_cast<int>(readyAt - now));
            return;
        }

        const Step step = m_steps.dequeue();
        if (step.close) {
            m_steps.clear();
            emit closing();
            m_socket->disconnectFromHost();
            return;
        }
        // Each step is flushed as soon as it is due, so the write pause lies between separate
        // writes on the wire.
        m_socket->write(step.bytes);
        m_socket->flush();
        m_lastWriteMs = m_clock.elapsed();
        emit wrote(step.bytes);
    }
}

QByteArray ReplyPacer::garbageBurst()
{
    QByteArray burst(m_random.bounded(1, LongestGarbageBurst + 1), '\0');
    for (char &byte : burst)
        byte = static_cast<char>(m_random.bounded(256));
    // Only the first byte is redrawn, until it is none of the three reply starts.
    while (beginsLikeReply(burst[0]))
        burst[0] = static_cast<char>(m_random.bounded(256));
    return burst;
}

} // namespace sim
