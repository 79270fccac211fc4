/*
 * Decides whether a Host header names this service. The constructor gathers, once, the addresses
 * and the lower-case names it will accept: the listening address (or every interface address,
 * without its scope), the loopback addresses and localhost for a wildcard or loopback listen, and
 * each --http-host entry, sorted as either an address or a name. accepts() then checks and strips
 * the port, and matches an address literal either against these or against the address the
 * connection arrived at; a name is matched case-insensitively. addressIn is used throughout, so
 * address syntax is judged the same way everywhere.
 */
#include "http/servicenames.h"

#include <QNetworkInterface>

#include <algorithm>

namespace {

// An address as a Host header can name it: IPv6 in brackets, no scope.
std::optional<QHostAddress> addressIn(const QString &name)
{
    QString text = name;
    const bool bracketed = text.startsWith(u'[') && text.endsWith(u']');
    if (bracketed)
        text = text.mid(1, text.size() - 2);
    QHostAddress address;
    // A scoped address such as fe80::1%eth0 is rejected.
    if (text.contains(u'%') || !address.setAddress(text))
        return std::nullopt;
    // IPv6 only in brackets, IPv4 only without.
    if (bracketed != (address.protocol() == QAbstractSocket::IPv6Protocol))
        return std::nullopt;
    return address;
}

} // namespace

ServiceNames::ServiceNames(const QHostAddress &listen, quint16 port, const QStringList &names)
    : m_port(port)
{
    const bool everywhere = listen == QHostAddress(QHostAddress::Any) || listen == QHostAddress(QHostAddress::AnyIPv4)
                            || listen == QHostAddress(QHostAddress::AnyIPv6);
    if (everywhere) {
        for (QHostAddress address : QNetworkInterface::allAddresses()) {
            // The scope is cleared so that an interface's link-local address compares equal to one
            // parsed from a Host header, which carries no scope.
            address.setScopeId({});
            m_addresses.append(address);
        }
    } else {
        m_addresses.append(listen);
    }
    if (everywhere || listen.isLoopback()) {
        m_addresses << QHostAddress(QHostAddress::LocalHost) << QHostAddress(QHostAddress::LocalHostIPv6);
        m_names.insert(QStringLiteral("localhost"));
    }
    for (const QString &name : names) {
        std::optional<QHostAddress> address = addressIn(name);
        // A bare IPv6 entry such as ::1 fails unbracketed, so it is retried in brackets and stored
        // as an address rather than as a name.
        if (!address)
            address = addressIn(u'[' + name + u']');
        if (address)
            m_addresses.append(*address);
        else
            m_names.insert(name.toLower());
    }
}

bool ServiceNames::isName(const QString &name)
{
    if (addressIn(name) || addressIn(u'[' + name + u']'))
        return true;
    // Beyond an address literal, only this character set is allowed, up to 253 characters.
    return !name.isEmpty() && name.size() <= 253 && std::all_of(name.cbegin(), name.cend(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.';
    });
}

bool ServiceNames::accepts(const QByteArray &host, const QHostAddress &arrivedAt) const
{
    QString name = QString::fromLatin1(host);
    // The port, when there is one: after the last colon that is not inside an IPv6 address.
    const qsizetype colon = name.lastIndexOf(u':');
    // "[::1]" has no colon after its ']', so it has no port; "[::1]:8080" does. An unbracketed
    // "::1" is read as host ":" with port "1".
    if (colon >= 0 && colon > name.lastIndexOf(u']')) {
        bool isNumber = false;
        const QString port = name.mid(colon + 1);
        // toUInt accepts a leading '+', hence the separate check. "host:" with an empty port fails
        // isNumber.
        if (port.toUInt(&isNumber) != m_port || !isNumber || port.startsWith(u'+'))
            return false;
        name.truncate(colon);
    }
    if (name.isEmpty())
        return false;
    if (const std::optional<QHostAddress> address = addressIn(name)) {
        QHostAddress local = arrivedAt;
        local.setScopeId({});
        // An IPv4 connection to a socket of both families arrives at ::ffff:a.b.c.d.
        bool isIpv4 = false;
        if (const quint32 ipv4 = local.toIPv4Address(&isIpv4); isIpv4)
            local = QHostAddress(ipv4);
        // With the default arrivedAt, local is null, so only the gathered addresses can match.
        return m_addresses.contains(*address) || (!local.isNull() && local == *address);
    }
    return m_names.contains(name.toLower());
}
