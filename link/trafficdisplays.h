#pragma once

#include "link/linkcontrols.h"

#include <QObject>

// The Clear buttons of the sent-command and reply displays; they work in every state.
class TrafficDisplays : public QObject
{
    Q_OBJECT

public:
    TrafficDisplays(const LinkControls &controls, QObject *parent = nullptr);

    void Command4_Click();
    void Command5_Click();

private:
    LinkControls m_controls;
};
