/*
 * Decides whether an HTTP request may run. methodOf maps the method's name to Method, and changes
 * separates reads from writes. verdict (for a header) and acceptsToken (for a presented token)
 * compare what the client gives with the optional operator token, using sameToken. The listen
 * address decides what happens when there is no token.
 */
#include "access/changeguard.h"

#include "access/operatortoken.h"

ChangeGuard::ChangeGuard(const QHostAddress &listen, std::optional<QByteArray> token)
    : m_beyondLoopback(!listen.isLoopback())
    , m_token(std::move(token))
{
}

ChangeGuard::Method ChangeGuard::methodOf(const QByteArray &name)
{
    // Method names are case-sensitive: "get" is no GET.
    static const QList<std::pair<QByteArray, Method>> known{
        {"GET", Method::Get},       {"HEAD", Method::Head},   {"POST", Method::Post},       {"PUT", Method::Put},
        {"DELETE", Method::Delete}, {"PATCH", Method::Patch}, {"OPTIONS", Method::Options},
    };
    for (const auto &[each, method] : known) {
        if (each == name)
            return method;
    }
    return Method::Unknown;
}

bool ChangeGuard::changes(Method method) { return method != Method::Get && method != Method::Head; }

ChangeGuard::Verdict ChangeGuard::verdict(Method method, const QByteArray &authorization) const
{
    // GET and HEAD return Allowed before the header is looked at, so a missing or garbled
    // Authorization never refuses a read.
    if (!changes(method))
        return Verdict::Allowed;
    if (!m_token)
        return m_beyondLoopback ? Verdict::Forbidden : Verdict::Allowed;
    // The scheme's name is case-insensitive; the token follows it after white space.
    const QByteArray given = authorization.trimmed();
    const qsizetype space = given.indexOf(' ');
    // Example: "Bearer  abc " trims to "Bearer  abc", whose first space is at 6. The scheme
    // "bearer" matches, and mid(7).trimmed() gives "abc". A bare "Bearer" has no space and is
    // Unauthorized.
    if (space < 0 || given.first(space).toLower() != "bearer")
        return Verdict::Unauthorized;
    return sameToken(given.mid(space + 1).trimmed(), *m_token) ? Verdict::Allowed : Verdict::Unauthorized;
}

bool ChangeGuard::acceptsToken(const QByteArray &given) const { return m_token && sameToken(given, *m_token); }
