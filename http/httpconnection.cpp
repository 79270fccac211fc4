/*
 * Reads HTTP/1.x requests off one TCP socket with a Beast parser and hands them on by signals, one
 * at a time. A head is parsed first and announced by headReceived, or by upgradeRequested for a
 * WebSocket GET, whose bytes stay in the socket for releaseSocket. The receiver calls proceed to
 * read the body, which ends in requestReceived, and then calls respond or refuse. One timer holds
 * each phase's limit: first byte, whole request, idle between requests, and linger after a
 * refusal. refuse half-closes and drops input until the client closes or the linger runs out.
 */
#include "http/httpconnection.h"

#include "access/httplimits.h"

#include <QTcpSocket>
#include <QUrl>

#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <chrono>

#include <sys/socket.h>

namespace beasthttp = boost::beast::http;

// Held behind a pointer so that each request gets a fresh parser. refuse resets it to null, and
// proceed and respond check for that.
struct HttpConnection::Reading
{
    beasthttp::request_parser<beasthttp::string_body> parser;
};

namespace {

qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QByteArray bytesOf(boost::beast::string_view text) { return QByteArray(text.data(), static_cast<qsizetype>(text.size())); }

} // namespace

HttpConnection::HttpConnection(QTcpSocket *socket, QObject *parent)
    : QObject(parent)
    , m_socket(socket)
    , m_peer(socket->peerAddress())
    , m_peerPort(socket->peerPort())
    , m_local(socket->localAddress())
{
    // As this object's child, the socket is deleted with the connection, unless releaseSocket
    // hands it out first.
    socket->setParent(this);
    // Qt buffers at most ReadBufferBytes of input, so a peek in readHead never sees more than
    // that.
    socket->setReadBufferSize(httplimits::ReadBufferBytes);
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, &HttpConnection::deadlinePassed);
    connect(socket, &QTcpSocket::readyRead, this, &HttpConnection::readInput);
    connect(socket, &QTcpSocket::bytesWritten, this, &HttpConnection::shutDownWhenWritten);
    connect(socket, &QTcpSocket::disconnected, this, &HttpConnection::ended);
    startRequest();
    // Until the first byte arrives, only FirstByteTime applies; readHead then switches to
    // RequestTime.
    m_deadline.start(httplimits::FirstByteTime);
}

HttpConnection::~HttpConnection() = default;

void HttpConnection::startRequest()
{
    m_state = State::Head;
    m_reading = std::make_unique<Reading>();
    m_reading->parser.header_limit(httplimits::HeaderBytes);
    m_reading->parser.body_limit(httplimits::BodyBytes);
    // The head alone first: it is looked at before the body is read.
    m_reading->parser.eager(false);
    m_head = {};
    m_headBytes = 0;
    m_started = false;
    m_whole = false;
    m_waitingSince = nowMs();
}

// The call is queued because readyRead fires only for newly arrived bytes. Input already buffered,
// such as a pipelined next request, would otherwise wait for more data.
void HttpConnection::readLater() { QMetaObject::invokeMethod(this, &HttpConnection::readInput, Qt::QueuedConnection); }

void HttpConnection::readInput()
{
    // The loop runs while a step moves to a state that can read more. Handling waits for the
    // receiver's call, and Draining throws input away.
    for (;;) {
        switch (m_state) {
        case State::Head:
            if (m_socket->bytesAvailable() == 0 || !readHead())
                return;
            break;
        case State::Body:
            if (!readBody())
                return;
            break;
        case State::Draining:
            m_socket->skip(m_socket->bytesAvailable());
            return;
        case State::Handling:
        case State::Closed:
            return;
        }
    }
}

// The head is read within a transaction and given back: it is then taken off exactly as far
// as it goes, or left whole for the WebSocket server.
bool HttpConnection::readHead()
{
    if (!m_started) {
        m_started = true;
        m_deadline.start(httplimits::RequestTime);
    }
    // This only peeks: the transaction is rolled back, so nothing leaves the socket here.
    // m_headBytes counts how much of these bytes the parser has already taken, and only the rest
    // is given to it each time.
    m_socket->startTransaction();
    const QByteArray bytes = m_socket->read(httplimits::ReadBufferBytes);
    m_socket->rollbackTransaction();
    // The parser may take the request line before the fields are whole; it is given the rest.
    boost::system::error_code error;
    m_headBytes += static_cast<qint64>(m_reading->parser.put(
        boost::asio::const_buffer(bytes.constData() + m_headBytes, static_cast<std::size_t>(bytes.size() - m_headBytes)),
        error));
    // The head is not whole yet, so the call waits for more bytes with the request deadline still
    // running.
    if (error == beasthttp::error::need_more)
        return false;
    if (error == beasthttp::error::header_limit) {
        emit limitReached(QStringLiteral("too_large"), QStringLiteral("a request head over %1 bytes").arg(httplimits::HeaderBytes));
        refuse(HttpResponse::error(431, QStringLiteral("the request's head is over %1 bytes").arg(httplimits::HeaderBytes)));
        return false;
    }
    if (error == beasthttp::error::body_limit) {
        emit limitReached(QStringLiteral("too_large"), QStringLiteral("a body over %1 bytes").arg(httplimits::BodyBytes));
        refuse(HttpResponse::error(413, QStringLiteral("the request's body is over %1 bytes").arg(httplimits::BodyBytes)));
        return false;
    }
    if (error) {
        emit limitReached(QStringLiteral("malformed"),
                          QStringLiteral("not an HTTP request (%1)").arg(QString::fromStdString(error.message())));
        refuse(HttpResponse::error(400, QStringLiteral("not an HTTP request")));
        return false;
    }
    const auto &message = m_reading->parser.get();
    m_head.method = bytesOf(message.method_string());
    m_head.target = bytesOf(message.target());
    const qsizetype query = m_head.target.indexOf('?');
    // path is the target before any '?', percent-decoded; target keeps the raw bytes.
    m_head.path = QUrl::fromPercentEncoding(query < 0 ? m_head.target : m_head.target.first(query));
    for (const auto &field : message)
        m_head.fields.append({bytesOf(field.name_string()), bytesOf(field.value())});
    m_head.peer = m_peer;
    m_head.peerPort = m_peerPort;
    m_state = State::Handling;
    // An upgrade leaves the head unskipped in the socket for the WebSocket server. A later
    // readAsPlain in Handling would take it off and announce it as plain.
    if (m_head.method == "GET" && m_head.field("Upgrade").toLower().contains("websocket"))
        emit upgradeRequested(m_head);
    else
        readAsPlain();
    // True only when a headReceived receiver called proceed at once, so readInput goes straight on
    // to the body.
    return m_state == State::Body;
}

void HttpConnection::readAsPlain()
{
    // The exchange zeroes m_headBytes, so a second call does nothing.
    if (m_state != State::Handling || m_headBytes == 0)
        return;
    m_socket->skip(std::exchange(m_headBytes, 0));
    emit headReceived(m_head);
}

void HttpConnection::proceed()
{
    if (m_state != State::Handling || !m_reading)
        return;
    const auto &parser = m_reading->parser;
    // 100 Continue goes out only when a body is still to come, the client asked for it, and the
    // version is at least 1.1 (Beast gives 1.1 as 11).
    if (!parser.is_done() && m_head.field("Expect").compare("100-continue", Qt::CaseInsensitive) == 0
        && parser.get().version() >= 11)
        write("HTTP/1.1 100 Continue\r\n\r\n");
    // A head that waited for its token's turn may have used up its time: the body gets its own.
    if (!m_deadline.isActive())
        m_deadline.start(httplimits::RequestTime);
    m_state = State::Body;
    readLater();
}

bool HttpConnection::readBody()
{
    auto &parser = m_reading->parser;
    if (!parser.is_done()) {
        // Never past the body: what follows is the next request's.
        const std::uint64_t remaining = parser.content_length_remaining().value_or(0);
        // With Content-Length 10 and 25 bytes waiting, 10 are read and 15 are left for the next
        // request.
        const qint64 wanted = std::min<qint64>(m_socket->bytesAvailable(), static_cast<qint64>(remaining));
        if (wanted <= 0)
            return false;
        const QByteArray bytes = m_socket->read(wanted);
        boost::system::error_code error;
        parser.put(boost::asio::const_buffer(bytes.constData(), static_cast<std::size_t>(bytes.size())), error);
        if (error && error != beasthttp::error::need_more) {
            emit limitReached(QStringLiteral("malformed"), QString::fromStdString(error.message()));
            refuse(HttpResponse::error(400, QStringLiteral("the request's body cannot be read")));
            return false;
        }
        if (!parser.is_done())
            return false;
    }
    m_state = State::Handling;
    m_whole = true;
    m_deadline.stop();
    HttpRequest request = m_head;
    request.body = QByteArray::fromStdString(parser.get().body());
    emit requestReceived(request);
    return false;
}

void HttpConnection::write(const QByteArray &bytes)
{
    m_socket->write(bytes);
}

void HttpConnection::respond(const HttpResponse &response)
{
    if (m_state != State::Handling || !m_reading)
        return;
    // The connection is kept only when the whole body was read and the request allows keep-alive.
    // Otherwise the answer goes out through refuse and the connection closes.
    const bool keepAlive = m_reading->parser.is_done() && m_reading->parser.get().keep_alive();
    if (!keepAlive) {
        refuse(response);
        return;
    }
    write(response.serialized(m_head.method == "HEAD", false));
    // If answers pile up unread past UnreadResponseBytes, the connection is aborted rather than
    // buffering more.
    if (m_socket->bytesToWrite() > httplimits::UnreadResponseBytes) {
        emit limitReached(QStringLiteral("unread"), QStringLiteral("over %1 bytes of responses unread").arg(httplimits::UnreadResponseBytes));
        abort();
        return;
    }
    m_answeredOne = true;
    startRequest();
    // The idle limit runs until the next request's first byte, when readHead replaces it.
    // m_answeredOne keeps that timeout from being reported as slow.
    m_deadline.start(httplimits::IdleTime);
    readLater();
}

void HttpConnection::refuse(const HttpResponse &response)
{
    if (m_state == State::Draining || m_state == State::Closed)
        return;
    write(response.serialized(m_head.method == "HEAD", true));
    // What the client still sends is dropped until it has the answer and closes, or for a time.
    m_state = State::Draining;
    // Without the parser, later proceed and respond calls do nothing.
    m_reading.reset();
    m_deadline.start(httplimits::LingerTime);
    // Called now in case nothing is left to write; otherwise each bytesWritten signal calls it
    // again.
    shutDownWhenWritten();
    readLater();
}

void HttpConnection::shutDownWhenWritten()
{
    // The shutdown happens only once, and only after every queued byte has been written, so the
    // answer is whole before the FIN.
    if (m_state != State::Draining || m_shutDown || m_socket->bytesToWrite() > 0)
        return;
    m_shutDown = true;
    ::shutdown(static_cast<int>(m_socket->socketDescriptor()), SHUT_WR);
}

void HttpConnection::abort()
{
    if (m_state == State::Closed)
        return;
    // ended is called directly. Its Closed check keeps a later disconnected signal from emitting
    // finished twice.
    m_socket->abort();
    ended();
}

void HttpConnection::deadlinePassed()
{
    switch (m_state) {
    case State::Head:
        if (!m_started) {
            // Idle after an answer: as clients keep connections, not a fault.
            if (!m_answeredOne)
                emit limitReached(QStringLiteral("slow"), QStringLiteral("nothing sent within %1 s")
                                                              .arg(httplimits::FirstByteTime.count() / 1000.0));
            abort();
            return;
        }
        // A head that has started and then runs out of time is treated like a slow body, and the
        // client gets 408.
        [[fallthrough]];
    case State::Body:
        emit limitReached(QStringLiteral("slow"),
                          QStringLiteral("no whole request within %1 s").arg(httplimits::RequestTime.count() / 1000.0));
        m_state = State::Handling;
        refuse(HttpResponse::error(408, QStringLiteral("the request took too long")));
        return;
    case State::Draining:
        abort();
        return;
    // A request in the receiver's hands is never timed out here.
    case State::Handling:
    case State::Closed:
        return;
    }
}

void HttpConnection::ended()
{
    if (m_state == State::Closed)
        return;
    m_state = State::Closed;
    m_deadline.stop();
    emit finished();
}

// Hands the socket over with an upgrade's head still unread in it. Signals to this object are cut,
// the read buffer is made unlimited again (0), and the parent is cleared so the socket outlives
// this object.
QTcpSocket *HttpConnection::releaseSocket()
{
    QTcpSocket *socket = m_socket;
    socket->disconnect(this);
    socket->setReadBufferSize(0);
    socket->setParent(nullptr);
    m_state = State::Closed;
    m_deadline.stop();
    emit finished();
    return socket;
}
