/*
 * Clears the traffic displays: Command4 empties Text2, Command5 empties Text1.
 */
#include "link/trafficdisplays.h"

#include <QLineEdit>

TrafficDisplays::TrafficDisplays(QLineEdit *Text1, QLineEdit *Text2)
    : m_Text1(Text1)
    , m_Text2(Text2)
{
}

void TrafficDisplays::Command4_Click() { m_Text2->clear(); }

void TrafficDisplays::Command5_Click() { m_Text1->clear(); }
