#pragma once

#include <QByteArray>
#include <QObject>

class ClientSocket;

// What the session put on the wire, told by whoever wrote it rather than read off its bytes.
enum class CommandKind {
    Level,        // a level command
    Mode,         // a mode command
    StateRequest, // "dump": the unit's levels and mode asked for
    UpdateFrames, // an update's frames, all of them in one write
};

// The one way a session's commands reach its socket: written (to the kernel at once, see
// ClientSocket::sendData), then told with their kind, so that whoever listens runs after the
// bytes have gone.
class CommandWriter : public QObject
{
    Q_OBJECT

public:
    explicit CommandWriter(ClientSocket &socket, QObject *parent = nullptr);

    // Writes nothing, and tells nothing, while the socket is not connected.
    void write(CommandKind kind, const QByteArray &bytes);

signals:
    void written(const QByteArray &bytes, CommandKind kind);

private:
    ClientSocket &m_socket;
};
