/*
 * Decides per HTTP request whether a change may go ahead. GET and HEAD always pass. Other methods
 * need a matching bearer token when one is configured; without a token, they pass only when the
 * listen address is loopback.
 */
#include "http/changeguard.h"

#include "http/operatortoken.h"

ChangeGuard::ChangeGuard(const QHostAddress &listen, std::optional<QByteArray> token)
    : m_beyondLoopback(!listen.isLoopback())
    , m_token(std::move(token))
{
}

bool ChangeGuard::changes(QHttpServerRequest::Method method)
{
    return method != QHttpServerRequest::Method::Get && method != QHttpServerRequest::Method::Head;
}

ChangeGuard::Verdict ChangeGuard::verdict(const QHttpServerRequest &request) const
{
    QByteArray authorization;
    // When the header is repeated, the last Authorization value wins.
    for (const auto &[name, value] : request.headers()) {
        if (name.compare("Authorization", Qt::CaseInsensitive) == 0)
            authorization = value;
    }
    return verdict(request.method(), authorization);
}

ChangeGuard::Verdict ChangeGuard::verdict(QHttpServerRequest::Method method, const QByteArray &authorization) const
{
    if (!changes(method))
        return Verdict::Allowed;
    if (!m_token)
        return m_beyondLoopback ? Verdict::Forbidden : Verdict::Allowed;
    // The scheme's name is case-insensitive; the token follows it after white space.
    const QByteArray given = authorization.trimmed();
    const qsizetype space = given.indexOf(' ');
    // A value with no space, such as the scheme alone, is Unauthorized. "bearer abc" is read as
    // the token abc.
    if (space < 0 || given.first(space).toLower() != "bearer")
        return Verdict::Unauthorized;
    return sameToken(given.mid(space + 1).trimmed(), *m_token) ? Verdict::Allowed : Verdict::Unauthorized;
}

// Always false when no token is configured.
bool ChangeGuard::acceptsToken(const QByteArray &given) const { return m_token && sameToken(given, *m_token); }
