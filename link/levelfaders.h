#pragma once

#include "link/linkcontrols.h"

#include <QObject>

class CommandChannel;

// The six level faders: each move by the operator shows its level and, when the link, the
// mode and the one-command rule allow, sets that channel on the unit.
class LevelFaders : public QObject
{
    Q_OBJECT

public:
    LevelFaders(const LinkControls &controls, CommandChannel &channel, QObject *parent = nullptr);

    void Slider1_Scroll(int index);

private:
    LinkControls m_controls;
    CommandChannel &m_channel;
};
