/*
 * Reads and writes MQTT broker URLs. parse accepts only the mqtt and mqtts schemes with a host and
 * an optional port, refuses user info, paths, queries and fragments, and defaults the port by
 * scheme; url() writes the address back in the same form.
 */
#include "mqtt/brokeraddress.h"

#include "link/unitaddress.h"

#include <QUrl>

QString BrokerAddress::url() const
{
    const QString shownHost = host.contains(u':') ? u'[' + host + u']' : host;
    return QStringLiteral("%1://%2:%3").arg(tls ? QStringLiteral("mqtts") : QStringLiteral("mqtt"), shownHost).arg(port);
}

std::optional<BrokerAddress> BrokerAddress::parse(const QString &text, QString *why)
{
    // The reason is written only when the caller asked for it.
    const auto fail = [why](const QString &reason) -> std::optional<BrokerAddress> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != QStringLiteral("mqtt") && scheme != QStringLiteral("mqtts")))
        return fail(QStringLiteral("not mqtt://HOST[:PORT] or mqtts://HOST[:PORT]"));
    if (url.host().isEmpty())
        return fail(QStringLiteral("no host"));
    if (!url.userInfo().isEmpty())
        return fail(QStringLiteral("credentials do not go in the URL, where others could read them: use --mqtt-user "
                                   "and --mqtt-password-file"));
    if ((!url.path().isEmpty() && url.path() != QStringLiteral("/")) || url.hasQuery() || url.hasFragment())
        return fail(QStringLiteral("nothing may follow HOST[:PORT]"));
    BrokerAddress address;
    address.tls = scheme == QStringLiteral("mqtts");
    address.host = url.host();
    // With no port in the URL, the scheme's default is used: 1883, or 8883 for mqtts. Port 0 is
    // refused below.
    address.port = url.port(address.tls ? 8883 : 1883);
    if (address.port < 1 || address.port > 65535)
        return fail(QStringLiteral("a port from 1 to 65535"));
    return address;
}
