#pragma once

#include <QJsonArray>

class Room;

// The room's units as /api/units gives them: for each, in the show's order, its name, address
// name, host and port, whether it is up, its mode and levels (protocol::writeUnitJson; null
// while it is not up, as they are then not the unit's own) and its counters.
QJsonArray unitsJson(const Room &room);
