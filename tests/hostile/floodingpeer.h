#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QSemaphore>
#include <QThread>

#include <atomic>

// A unit that floods: on a thread of its own it accepts one controller on its loopback
// address, port 10001, and writes `total` bytes in chunks of `chunkSize` as fast as the
// controller takes them, whatever the controller's own thread is doing. Once the test lets it
// go on, it writes a last message and then keeps the connection open until stopped.
class FloodingPeer : public QThread
{
    Q_OBJECT

public:
    FloodingPeer(const QHostAddress &address, QByteArray chunk, qint64 total, QByteArray afterword);
    ~FloodingPeer() override;

    bool isListening() const { return m_state >= Listening; }
    bool failedToListen() const { return m_state == Failed; }
    qint64 written() const { return m_written; }
    bool floodWritten() const { return m_written == m_total; }
    // After the flood, the afterword goes out on the same connection.
    void sendAfterword() { m_afterwordAllowed.release(); }
    bool afterwordWritten() const { return m_state == AfterwordWritten; }

protected:
    void run() override;

private:
    enum State { Starting, Failed, Listening, AfterwordWritten };

    bool stopping() const { return m_stopping; }

    const QHostAddress m_address;
    const QByteArray m_chunk;
    const qint64 m_total;
    const QByteArray m_afterword;
    std::atomic<int> m_state{Starting};
    std::atomic<qint64> m_written{0};
    std::atomic<bool> m_stopping{false};
    QSemaphore m_afterwordAllowed;
};
