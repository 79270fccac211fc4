#include "http/unitsjson.h"

#include "link/protocol/addressname.h"
#include "link/protocol/levelscale.h"
#include "link/protocol/texts.h"
#include "room/room.h"

#include <QJsonObject>

namespace {

QJsonValue modeOf(const UnitLink &link)
{
    if (!link.isUp() || !link.mode())
        return QJsonValue::Null;
    return QString::fromUtf8(protocol::modeName(*link.mode()));
}

QJsonArray levelsOf(const UnitLink &link)
{
    QJsonArray levels;
    for (int index = 0; index < protocol::Channels; ++index) {
        QJsonObject level{{QStringLiteral("channel"), index + 1},
                          {QStringLiteral("position"), QJsonValue::Null},
                          {QStringLiteral("db"), QJsonValue::Null}};
        const std::optional<int> position = link.confirmed().level(index);
        if (link.isUp() && position) {
            level[QStringLiteral("position")] = *position;
            level[QStringLiteral("db")] = QString::fromStdString(protocol::spokenLevel(*position));
        }
        levels.append(level);
    }
    return levels;
}

} // namespace

QJsonArray unitsJson(const Room &room)
{
    QJsonArray units;
    for (const auto &link : room.links()) {
        const ShowUnit &unit = link->unit();
        const CommandTimes &times = link->commandTimes();
        units.append(QJsonObject{
            {QStringLiteral("name"), unit.name},
            {QStringLiteral("addressName"), QString::fromStdString(protocol::addressName(unit.name.toStdString()))},
            {QStringLiteral("host"), unit.host},
            {QStringLiteral("port"), unit.port},
            {QStringLiteral("up"), link->isUp()},
            {QStringLiteral("mode"), modeOf(*link)},
            {QStringLiteral("levels"), levelsOf(*link)},
            {QStringLiteral("commands"), static_cast<double>(link->commandsSent())},
            {QStringLiteral("reconnects"), static_cast<double>(link->reconnects())},
            {QStringLiteral("acknowledgements"), static_cast<double>(times.count())},
            {QStringLiteral("acknowledgementSeconds"), times.sumSeconds()},
        });
    }
    return units;
}
