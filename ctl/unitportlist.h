#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// klv640d's /api/units as `ports` reads it: each unit's name and the port on which the service
// speaks the unit's own protocol for it, if it keeps one.
struct ServiceUnit
{
    QString name;
    std::optional<quint16> unitPort;
};

struct UnitPortList
{
    QList<ServiceUnit> units;
    QString error; // empty when the answer was the units list
};

// The most of an answer that is read: far beyond any room's list, and the end of a service
// that would send on and on.
constexpr qint64 MaxUnitListBytes = 1024 * 1024;

// The units list of the service at `text` (http://HOST:PORT[/PATH], or HOST[:PORT] taken as
// http): its URL, or nothing with why in `why`.
std::optional<QUrl> unitListUrl(const QString &text, QString &why);

// The service's answer read as the units list, in the service's order. A unit without
// "unitPort" (a service that keeps none) has no unit port.
UnitPortList readUnitPortList(const QByteArray &body);
