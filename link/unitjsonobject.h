#pragma once

#include "link/protocol/unitjson.h"

#include <QJsonObject>

// protocol::writeUnitJson for the front ends that build their JSON with Qt: the unit's "mode"
// and "levels" as a QJsonObject, written by the one writer.
QJsonObject unitJsonObject(const protocol::UnitJsonState &unit, protocol::LevelsForm form);
