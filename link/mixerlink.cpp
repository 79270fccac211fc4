#include "link/mixerlink.h"

#include "link/controlmode.h"
#include "link/levelfaders.h"
#include "link/linkconnection.h"
#include "link/replyhandling.h"
#include "link/trafficdisplays.h"

MixerLink::MixerLink(const LinkControls &controls, LinkTiming timing, QObject *parent)
    : QObject(parent)
    , m_channel(controls)
{
    new LinkConnection(controls, timing, this);
    new ReplyHandling(controls, this);
    new LevelFaders(controls, m_channel, this);
    new ControlMode(controls, m_channel, this);
    new TrafficDisplays(controls, this);
}
