#include "link/mixerlink.h"

MixerLink::MixerLink(const LinkControls &controls, LinkTiming timing, QObject *parent)
    : QObject(parent)
    , m_controls(controls)
    , m_timing(timing)
{
}
