/*
 * Two checks on a request's head: whether a browser says it came from another origin or site, and
 * whether its body is declared as JSON.
 */
#include "http/siterule.h"

namespace siterule {

bool fromAnotherSite(const HttpRequest &request)
{
    if (request.hasField("Origin")) {
        const QByteArray own = "http://" + request.field("Host");
        if (request.field("Origin").trimmed().compare(own, Qt::CaseInsensitive) != 0)
            return true;
    }
    if (request.hasField("Sec-Fetch-Site")) {
        const QByteArray site = request.field("Sec-Fetch-Site").trimmed().toLower();
        // An absent header passes; "none" is a request the user started directly, not one sent
        // from a page.
        if (site != "same-origin" && site != "none")
            return true;
    }
    return false;
}

bool isJson(const HttpRequest &request)
{
    QByteArray type = request.field("Content-Type");
    // Parameters are dropped: "application/json; charset=utf-8" is compared as "application/json".
    if (const qsizetype semicolon = type.indexOf(';'); semicolon >= 0)
        type.truncate(semicolon);
    return type.trimmed().compare("application/json", Qt::CaseInsensitive) == 0;
}

} // namespace siterule
