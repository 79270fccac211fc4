/*
 * Passes bytes to the session's ClientSocket and then announces them with their kind.
 */
#include "link/commandwriter.h"

#include "platform/clientsocket.h"

CommandWriter::CommandWriter(ClientSocket &socket, QObject *parent)
    : QObject(parent)
    , m_socket(socket)
{
}

void CommandWriter::write(CommandKind kind, const QByteArray &bytes)
{
    // When the socket is not connected, nothing is written or emitted, so listeners never hear of
    // a command that did not go out.
    if (m_socket.state() != ClientSocket::Connected)
        return;
    m_socket.sendData(bytes);
    emit written(bytes, kind);
}
