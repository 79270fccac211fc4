#include "link/commandchannel.h"

#include "link/controllerstate.h"
#include "platform/clientsocket.h"
#include "platform/operatorprompts.h"

#include <QByteArray>
#include <QLineEdit>
#include <QTimer>

CommandChannel::CommandChannel(ClientSocket &sockMain, QTimer &Timer1, QLineEdit *Text1, QLineEdit *Text2,
                               OperatorPrompts &prompts, ControllerState &state)
    : m_sockMain(sockMain)
    , m_Timer1(Timer1)
    , m_Text1(Text1)
    , m_Text2(Text2)
    , m_prompts(prompts)
    , m_state(state)
{
}

bool CommandChannel::requireConnection()
{
    if (m_sockMain.state() == ClientSocket::Connected)
        return true;
    m_sockMain.close();
    m_Timer1.stop();
    m_state.channelReleased();
    m_prompts.message(QStringLiteral("Please Connect"));
    return false;
}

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
