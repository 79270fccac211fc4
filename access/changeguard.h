#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>

#include <optional>

// Who may change something over HTTP. Reading (GET, HEAD) is open to whoever reaches the port;
// every other method changes something and needs the operator token when there is one
// ("Authorization: Bearer TOKEN"). Without a token, changes are taken while the service listens
// on loopback alone (whoever reaches it is on this machine) and refused once it listens beyond.
class ChangeGuard
{
    Q_GADGET

public:
    // The methods HTTP names; every other is Unknown.
    enum class Method { Get, Head, Post, Put, Delete, Patch, Options, Unknown };
    Q_ENUM(Method)
    static Method methodOf(const QByteArray &name);

    enum class Verdict {
        Allowed,
        Unauthorized, // the token is missing or wrong: 401
        Forbidden,    // nobody may change anything from the network without a token: 403
    };

    ChangeGuard(const QHostAddress &listen, std::optional<QByteArray> token);

    // authorization: the header's value, empty when it is missing.
    Verdict verdict(Method method, const QByteArray &authorization) const;

    static bool changes(Method method);

    // For clients that present the token once for a connection (the web remote's WebSocket):
    // whether changes need the token, whether none may be made whatever is presented, and
    // whether a token presented is the one.
    bool needsToken() const { return m_token.has_value(); }
    bool refusesChanges() const { return !m_token && m_beyondLoopback; }
    bool acceptsToken(const QByteArray &given) const;

private:
    bool m_beyondLoopback;
    std::optional<QByteArray> m_token;
};
