#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <deque>

class QTcpSocket;

// Writes to a controller as the unit does: each write apart from the one before by at least a
// pause, so that two replies never reach the controller in one chunk (a controller may take an
// acknowledgement only when it comes alone).
class PacedWriter : public QObject
{
    Q_OBJECT

public:
    PacedWriter(QTcpSocket &socket, std::chrono::milliseconds pause, QObject *parent = nullptr);

    void send(const QByteArray &bytes);
    // Nothing waits here for its turn.
    bool idle() const { return m_waiting.empty(); }
    // Since the last write, in milliseconds; a large number before the first.
    qint64 sinceLastWrite() const { return m_lastWrite.isValid() ? m_lastWrite.elapsed() : (1LL << 40); }
    // Bytes waiting here for their turn.
    qint64 waitingBytes() const { return m_waitingBytes; }

signals:
    void written(const QByteArray &bytes);

private:
    void writeNext();

    QTcpSocket &m_socket;
    std::chrono::milliseconds m_pause;
    std::deque<QByteArray> m_waiting;
    qint64 m_waitingBytes = 0;
    QElapsedTimer m_lastWrite;
    QTimer m_turn;
};
