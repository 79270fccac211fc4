#include "link/commandchannel.h"

#include "platform/clientsocket.h"
#include "platform/operatorprompts.h"

#include <QByteArray>
#include <QLineEdit>
#include <QTimer>

CommandChannel::CommandChannel(const LinkControls &controls)
    : m_controls(controls)
{
}

bool CommandChannel::requireConnection()
{
    if (m_controls.sockMain->state() == ClientSocket::Connected)
        return true;
    m_controls.sockMain->close();
    m_controls.Timer1->stop();
    m_controls.state->readyToSend = true;
    m_controls.prompts->message(QStringLiteral("Please Connect"));
    return false;
}

bool CommandChannel::isFree() const { return !m_controls.state->updating && m_controls.state->readyToSend; }

void CommandChannel::send(const std::string &command)
{
    const QByteArray bytes = QByteArray::fromStdString(command);
    m_controls.Text2->clear();
    m_controls.Text1->setText(QString::fromLatin1(bytes));
    m_controls.Timer1->start();
    m_controls.state->readyToSend = false;
    m_controls.sockMain->sendData(bytes);
}
