#pragma once

#include "link/linkcontrols.h"
#include "link/protocol/mode.h"

#include <QObject>

class CommandChannel;

// The Remote and Local buttons: each sends its mode command and shows that mode at once.
class ControlMode : public QObject
{
    Q_OBJECT

public:
    ControlMode(const LinkControls &controls, CommandChannel &channel, QObject *parent = nullptr);

    void Command6_Click();
    void Command7_Click();

private:
    void changeMode(protocol::Mode mode);

    LinkControls m_controls;
    CommandChannel &m_channel;
};
