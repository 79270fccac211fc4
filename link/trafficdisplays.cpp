#include "link/trafficdisplays.h"

#include <QLineEdit>
#include <QPushButton>

TrafficDisplays::TrafficDisplays(const LinkControls &controls, QObject *parent)
    : QObject(parent)
    , m_controls(controls)
{
    connect(m_controls.Command4, &QPushButton::clicked, this, &TrafficDisplays::Command4_Click);
    connect(m_controls.Command5, &QPushButton::clicked, this, &TrafficDisplays::Command5_Click);
}

void TrafficDisplays::Command4_Click() { m_controls.Text2->clear(); }

void TrafficDisplays::Command5_Click() { m_controls.Text1->clear(); }
