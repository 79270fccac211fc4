#pragma once

#include "http/httpmessage.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <memory>

class QTcpSocket;

// One client's connection to the HTTP port, on the event loop: its requests read one at a time
// by Boost.Beast's parser within the size limits, each within its time, and answered in turn
// (kept alive between them). The head of each request is shown (headReceived) before its body
// is read, so that it can be refused first; the socket of a WebSocket upgrade is handed on with
// its head unread.
class HttpConnection : public QObject
{
    Q_OBJECT

public:
    explicit HttpConnection(QTcpSocket *socket, QObject *parent = nullptr);
    ~HttpConnection() override;

    QHostAddress peer() const { return m_peer; }
    quint16 peerPort() const { return m_peerPort; }
    // The address of this machine the connection was made to.
    QHostAddress localAddress() const { return m_local; }
    // Not answering a whole request (reading one, idle, its head waiting for the token's turn,
    // or refused): the kind of connection that may be closed to make room for a new one, the
    // one waiting longest first.
    bool isWaiting() const { return m_state != State::Handling || !m_whole; }
    qint64 waitingSince() const { return m_waitingSince; }

    // After upgradeRequested, when the path takes no upgrade: the request is read as any other.
    void readAsPlain();
    // After headReceived: read the body, then requestReceived.
    void proceed();
    // Answers the request in hand.
    void respond(const HttpResponse &response);
    // Answers and closes, whatever the client still sends.
    void refuse(const HttpResponse &response);
    // Closes at once.
    void abort();
    // For a WebSocket upgrade: the socket with the request unread, no longer this connection's.
    QTcpSocket *releaseSocket();

signals:
    void headReceived(const HttpRequest &head);
    void requestReceived(const HttpRequest &request);
    void upgradeRequested(const HttpRequest &head);
    // A limit closed the connection or refused its request: a reason of klv640_http_refused_total.
    void limitReached(const QString &reason, const QString &why);
    void finished();

private:
    enum class State { Head, Body, Handling, Draining, Closed };
    struct Reading;

    void readInput();
    bool readHead();
    bool readBody();
    void readLater();
    void startRequest();
    void deadlinePassed();
    void ended();
    void write(const QByteArray &bytes);
    void shutDownWhenWritten();

    QTcpSocket *m_socket;
    QHostAddress m_peer;
    quint16 m_peerPort = 0;
    QHostAddress m_local;
    State m_state = State::Head;
    std::unique_ptr<Reading> m_reading; // the request being read
    HttpRequest m_head;
    qint64 m_headBytes = 0; // of the head, taken by the parser so far
    bool m_answeredOne = false; // a kept-alive connection
    bool m_started = false;     // a byte of the request came
    bool m_whole = false;       // the request was read whole
    bool m_shutDown = false;
    QTimer m_deadline;
    qint64 m_waitingSince = 0;
};
