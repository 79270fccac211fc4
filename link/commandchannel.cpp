#include "link/commandchannel.h"

#include "link/controllerstate.h"
#include "link/pendingmoves.h"
#include "platform/clientsocket.h"
#include "platform/operatorprompts.h"

#include <QByteArray>
#include <QLineEdit>
#include <QTimer>

CommandChannel::CommandChannel(ClientSocket &sockMain, QTimer &Timer1, QLineEdit *Text1, QLineEdit *Text2,
                               OperatorPrompts &prompts, ControllerState &state, PendingMoves &pendingMoves)
    : m_sockMain(sockMain)
    , m_Timer1(Timer1)
    , m_Text1(Text1)
    , m_Text2(Text2)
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
    m_prompts.message(QStringLiteral("Please Connect"));
    return false;
}

bool CommandChannel::isConnected() const { return m_sockMain.state() == ClientSocket::Connected; }

bool CommandChannel::isFree() const { return !m_state.updating() && m_state.readyToSend(); }

void CommandChannel::send(const std::string &command)
{
    const QByteArray bytes = QByteArray::fromStdString(command);
    m_Text2->clear();
    m_Text1->setText(QString::fromLatin1(bytes));
    m_Timer1.start();
    m_state.commandTaken();
    m_sockMain.sendData(bytes);
}
