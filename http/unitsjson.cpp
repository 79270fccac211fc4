/*
 * Builds the array /api/units returns, one object per link in the room's order. unitJsonObject
 * supplies the mode and levels in described form, and the unit's identity, counters and offered
 * port are then inserted on top of it.
 */
#include "http/unitsjson.h"

#include "link/protocol/addressname.h"
#include "link/unitjsonobject.h"
#include "room/room.h"

#include <QJsonObject>

QJsonArray unitsJson(const Room &room, const QHash<QString, quint16> &unitPorts)
{
    QJsonArray units;
    for (const auto &link : room.links()) {
        const ShowUnit &unit = link->unit();
        const CommandTimes &times = link->commandTimes();
        QJsonObject json = unitJsonObject({link->isUp(), link->mode(), link->confirmed().levels()},
                                          protocol::LevelsForm::Described);
        // insert() replaces existing keys, so these values win over any key unitJsonObject also
        // wrote. unitPort is looked up by unit name and is null when the unit has no entry.
        for (const auto &[key, value] : std::initializer_list<std::pair<QString, QJsonValue>>{
            {QStringLiteral("name"), unit.name},
            {QStringLiteral("addressName"), QString::fromStdString(protocol::addressName(unit.name.toStdString()))},
            {QStringLiteral("host"), unit.host},
            {QStringLiteral("port"), unit.port},
            {QStringLiteral("up"), link->isUp()},
            {QStringLiteral("commands"), static_cast<double>(link->commandsSent())},
            {QStringLiteral("reconnects"), static_cast<double>(link->reconnects())},
            {QStringLiteral("acknowledgements"), static_cast<double>(times.count())},
            {QStringLiteral("acknowledgementSeconds"), times.sumSeconds()},
            {QStringLiteral("unitPort"), unitPorts.contains(unit.name) ? QJsonValue(unitPorts.value(unit.name))
                                                                      : QJsonValue(QJsonValue::Null)},
        })
            json.insert(key, value);
        units.append(json);
    }
    return units;
}
