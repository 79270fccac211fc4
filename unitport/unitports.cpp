/*
 * Opens one UnitPort for each room link that has a port, each logging under its unit's name. A
 * refused listen or a port number that is out of range closes every port opened so far and returns
 * the reason.
 */
#include "unitport/unitports.h"

#include "room/room.h"
#include "room/unitlink.h"

UnitPorts::UnitPorts(QObject *parent)
    : QObject(parent)
{
}

UnitPorts::~UnitPorts() = default;

QString UnitPorts::open(Room &room, const QHostAddress &address, std::optional<quint16> base,
                        UnitPort::SenderCheck allowed, UnitPortLimits limits)
{
    int index = 0;
    for (const auto &link : room.links()) {
        const ShowUnit &unit = link->unit();
        std::optional<int> port = unit.unitPort;
        // A unit's own port wins. Otherwise the port is base plus the unit's position among all
        // links, counted even for units that get no port. Example: base 9000 gives the third link
        // 9002.
        if (!port && base)
            port = *base + index;
        ++index;
        if (!port)
            continue;
        if (*port > 65535) {
            // Clearing m_open destroys the UnitPorts already listening, so a failed open leaves
            // none open.
            m_open.clear();
            m_ports.clear();
            return QStringLiteral("--unit-ports %1 leaves no port for unit %2 (%3 is above 65535)")
                .arg(*base)
                .arg(unit.name)
                .arg(*port);
        }
        auto unitPort = std::make_unique<UnitPort>(*link, allowed, limits);
        const QString unitName = unit.name;
        connect(unitPort.get(), &UnitPort::logLine, this,
                [this, unitName](const QString &line) { emit logLine(QStringLiteral("%1: %2").arg(unitName, line)); });
        if (const QString refused = unitPort->listen(address, static_cast<quint16>(*port)); !refused.isEmpty()) {
            m_open.clear();
            m_ports.clear();
            return refused;
        }
        m_ports.insert(unit.name, static_cast<quint16>(*port));
        m_open.push_back(std::move(unitPort));
    }
    return {};
}
