#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QRandomGenerator>
#include <QTimer>

class QTcpSocket;

namespace sim {

// Puts the unit's replies on the wire in order, each write apart from the last by a pause,
// so that every write reaches the controller as a chunk of its own. It can also cut replies
// into pieces and put random bytes before them.
class ReplyPacer : public QObject
{
    Q_OBJECT

public:
    explicit ReplyPacer(QObject *parent = nullptr);

    // A new connection (or none): whatever was still queued for the old one is dropped.
    void setSocket(QTcpSocket *socket);

    void setWritePauseMs(int pauseMs) { m_writePauseMs = pauseMs; }
    void setChunkSize(int bytes) { m_chunkSize = bytes; }
    void setGarbage(bool garbage) { m_garbage = garbage; }

    // Queues a reply that goes out no earlier than delayMs from now.
    void send(const QByteArray &reply, int delayMs = 0);
    // Ends the connection once everything queued before has gone out.
    void closeWhenSent();
    // Ends the connection at once: replies still waiting never go out.
    void closeNow();

signals:
    void wrote(const QByteArray &bytes);
    void closing();

private:
    struct Step
    {
        QByteArray bytes;
        qint64 notBeforeMs = 0;
        bool close = false;
    };

    void pump();
    QByteArray garbageBurst();

    QPointer<QTcpSocket> m_socket;
    QQueue<Step> m_steps;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastWriteMs = -1;
    int m_writePauseMs = 30;
    int m_chunkSize = 0;
    bool m_garbage = false;
    QRandomGenerator m_random{QRandomGenerator::securelySeeded()};
};

} // namespace sim
