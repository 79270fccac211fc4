/*
 * Turns a service's address as typed into the URL of its units list, and reads the service's JSON
 * answer into ServiceUnit entries or one error text. unitListUrl comes first; the body fetched
 * from its URL, which MaxUnitListBytes bounds, goes to readUnitPortList. That reader stops at the
 * first unit it cannot read, and the units read before it stay in the list beside the error.
 */
#include "ctl/unitportlist.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslSocket>

std::optional<QUrl> unitListUrl(const QString &text, QString &why)
{
    const QString given = text.contains(QStringLiteral("://")) ? text : QStringLiteral("http://") + text;
    QUrl url(given, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    const bool http = scheme == QStringLiteral("http") || scheme == QStringLiteral("https");
    // Queries and fragments are refused rather than carried along, since only the path is extended
    // below.
    if (!url.isValid() || !http || url.host().isEmpty() || url.hasQuery() || url.hasFragment()) {
        why = QStringLiteral("not a service's address: %1 (http://HOST:PORT or HOST:PORT)").arg(text);
        return std::nullopt;
    }
    if (scheme == QStringLiteral("https") && !QSslSocket::supportsSsl()) {
        why = QStringLiteral("%1: https cannot be spoken here (Qt has no TLS backend); give the service's http address")
                  .arg(text);
        return std::nullopt;
    }
    QString path = url.path();
    while (path.endsWith(u'/'))
        path.chop(1);
    url.setPath(path + QStringLiteral("/api/units"));
    return url;
}

UnitPortList readUnitPortList(const QByteArray &body)
{
    UnitPortList list;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        list.error = QStringLiteral("the answer is not JSON (%1 at byte %2), not the units list")
                         .arg(parseError.errorString())
                         .arg(parseError.offset);
        return list;
    }
    if (!document.isArray()) {
        list.error = QStringLiteral("the answer is JSON but not an array, not the units list");
        return list;
    }
    const QJsonArray units = document.array();
    for (qsizetype at = 0; at < units.size(); ++at) {
        const QJsonValue name = units[at][QStringLiteral("name")];
        const QJsonValue port = units[at][QStringLiteral("unitPort")];
        if (!units[at].isObject() || !name.isString()) {
            list.error = QStringLiteral("unit %1 of the answer has no name, not the units list").arg(at + 1);
            return list;
        }
        ServiceUnit unit{name.toString(), std::nullopt};
        // A service that keeps no unit port for a unit gives null (or, older, nothing).
        if (!port.isNull() && !port.isUndefined()) {
            const double number = port.toDouble(-1);
            // The range test comes first, so the int cast only ever sees 1 to 65535; 8640.5 then
            // fails the whole-number test. A value that is not a number reads as -1 and fails the
            // range.
            if (number < 1 || number > 65535 || number != static_cast<double>(static_cast<int>(number))) {
                list.error = QStringLiteral("the unitPort of unit %1 of the answer is no port, not the units list")
                                 .arg(at + 1);
                return list;
            }
            unit.unitPort = static_cast<quint16>(number);
        }
        list.units.append(unit);
    }
    return list;
}
