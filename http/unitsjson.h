#pragma once

#include <QHash>
#include <QJsonArray>
#include <QString>

class Room;

// The room's units as /api/units gives them: for each, in the show's order, its name, address
// name, host and port, whether it is up, its mode and levels (protocol::writeUnitJson; null
// while it is not up, as they are then not the unit's own), its counters, and the port on which
// the service offers it to other controllers (unitPorts, by unit name; null when none).
QJsonArray unitsJson(const Room &room, const QHash<QString, quint16> &unitPorts = {});
