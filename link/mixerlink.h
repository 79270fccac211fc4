#pragma once

#include "link/commandchannel.h"
#include "link/linkcontrols.h"

#include <QObject>

// The handlers of the mixer control link: connect, watchdog, replies, faders, mode and displays.
class MixerLink : public QObject
{
    Q_OBJECT

public:
    MixerLink(const LinkControls &controls, LinkTiming timing, QObject *parent = nullptr);

private:
    CommandChannel m_channel;
};
