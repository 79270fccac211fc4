#include "update/deviceupdate.h"

DeviceUpdate::DeviceUpdate(const UpdateControls &controls, QObject *parent)
    : QObject(parent)
    , m_controls(controls)
{
}
