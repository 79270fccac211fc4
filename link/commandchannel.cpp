#include "link/commandchannel.h"

#include "link/controllerstate.h"
#include "link/pendingmoves.h"
#include "link/protocol/texts.h"
#include "link/shownstate.h"
#include "platform/clientsocket.h"
#include "platform/latin1text.h"
#include "platform/operatorprompts.h"

#include <QByteArray>
#include <QTimer>

CommandChannel::CommandChannel(ClientSocket &sockMain, QTimer &Timer1, ShownState &shown, OperatorPrompts &prompts,
                               ControllerState &state, PendingMoves &pendingMoves)
    : m_sockMain(sockMain)
    , m_Timer1(Timer1)
    , m_shown(shown)
    , m_prompts(prompts)
    , m_state(state)
    , m_pendingMoves(pendingMoves)
{
}

bool CommandChannel::requireConnection()
{
    if (isConnected())
        return true;
    m_sockMain.close();
    m_Timer1.stop();
    m_state.channelReleased();
    m_pendingMoves.forgetAll();
    m_prompts.message(latin1Text(protocol::message::PleaseConnect));
    return false;
}

bool CommandChannel::isConnected() const { return m_sockMain.state() == ClientSocket::Connected; }

bool CommandChannel::isFree() const { return !m_state.updating() && m_state.readyToSend(); }

void CommandChannel::send(const protocol::Setting &setting)
{
    const QByteArray bytes = QByteArray::fromStdString(protocol::settingCommand(setting));
    m_shown.showReply(QString());
    m_shown.showSentCommand(QString::fromLatin1(bytes));
    m_Timer1.start();
    m_state.commandTaken(setting);
    m_sockMain.sendData(bytes);
}
