#include "link/unitjsonobject.h"

#include <QJsonDocument>

#include <nlohmann/json.hpp>

QJsonObject unitJsonObject(const protocol::UnitJsonState &unit, protocol::LevelsForm form)
{
    nlohmann::json object = nlohmann::json::object();
    protocol::writeUnitJson(object, unit, form);
    // Through the text: both libraries keep to the JSON standard, so nothing is lost on the way.
    return QJsonDocument::fromJson(QByteArray::fromStdString(object.dump())).object();
}
