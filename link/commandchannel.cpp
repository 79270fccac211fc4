/*
 * The one path for level and mode commands, with all state held in the SessionParts copied at
 * construction. requireConnection guards a send, isFree tells whether the single
 * outstanding-command slot is open, and send takes that slot in ControllerState, writes through
 * CommandWriter, starts the Timer1 watchdog and updates the display.
 */
#include "link/commandchannel.h"

#include "link/commandwriter.h"
#include "link/controllerstate.h"
#include "link/pendingmoves.h"
#include "link/protocol/texts.h"
#include "link/shownstate.h"
#include "platform/clientsocket.h"
#include "platform/latin1text.h"
#include "platform/operatorprompts.h"

#include <QByteArray>
#include <QTimer>

CommandChannel::CommandChannel(const SessionParts &parts)
    : m_parts(parts)
{
}

bool CommandChannel::requireConnection()
{
    if (isConnected())
        return true;
    // With the link closed, no acknowledgement can arrive. So the watchdog is stopped, the slot is
    // released and pending moves are dropped before the operator is prompted.
    m_parts.sockMain.close();
    m_parts.Timer1.stop();
    m_parts.state.channelReleased();
    m_parts.pendingMoves.forgetAll();
    m_parts.prompts.message(latin1Text(protocol::message::PleaseConnect));
    return false;
}

bool CommandChannel::isConnected() const { return m_parts.sockMain.state() == ClientSocket::Connected; }

bool CommandChannel::isFree() const
{
    // All three must hold: not applying a dump, no command awaiting its "X", and no relay in
    // progress.
    return !m_parts.state.updating() && m_parts.state.readyToSend() && !m_parts.state.relaying();
}

void CommandChannel::send(const protocol::Setting &setting)
{
    const QByteArray bytes = QByteArray::fromStdString(protocol::settingCommand(setting));
    // The slot is taken and the awaited setting recorded before the bytes go, so the
    // acknowledgement can always match against it.
    m_parts.state.commandTaken(setting);
    // The kind follows the variant: a Mode alternative is sent as Mode, anything else as Level.
    m_parts.writer.write(std::holds_alternative<protocol::Mode>(setting) ? CommandKind::Mode : CommandKind::Level,
                         bytes);
    // The acknowledgement is read from the event loop, after this returns: the watchdog
    // started just after the write guards the command all the same.
    m_parts.Timer1.start();
    // The old reply is cleared, then the command's bytes are shown as Latin-1 text.
    m_parts.shown.showReply(QString());
    m_parts.shown.showSentCommand(QString::fromLatin1(bytes));
}
