#pragma once

#include "link/commandchannel.h"
#include "link/controlmode.h"
#include "link/levelfaders.h"
#include "link/linkconnection.h"
#include "link/linkcontrols.h"
#include "link/pendingmoves.h"
#include "link/replyhandling.h"
#include "link/trafficdisplays.h"

#include <QObject>

class ControllerState;
class ModeButtons;
class OperatorPrompts;

// The handlers of the mixer control link, wired to the window's controls: connect, watchdog,
// replies, faders, mode and displays.
class MixerLink : public QObject
{
    Q_OBJECT

public:
    MixerLink(const LinkControls &controls, OperatorPrompts &prompts, ControllerState &state,
              ModeButtons &modeButtons, LinkTiming timing, QObject *parent = nullptr);

private:
    PendingMoves m_pendingMoves;
    CommandChannel m_channel;
    LinkConnection m_connection;
    ReplyHandling m_replyHandling;
    LevelFaders m_levelFaders;
    ControlMode m_controlMode;
    TrafficDisplays m_trafficDisplays;
};
