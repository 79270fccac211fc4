/*
 * Reads unit addresses from text and hosts files and gathers the units named on a command line.
 * parse splits a bracketed or single-colon form into host and port, checks the host with
 * usableHost and the port with portOf, and keeps the default port when none is given. readHostList
 * parses a file line by line, and unitsGiven joins command-line values and files, then drops
 * repeats by name().
 */
#include "link/unitaddress.h"

#include <QFile>
#include <QHostAddress>
#include <QSet>

std::optional<quint16> portOf(const QString &text)
{
    bool ok = false;
    const uint port = text.toUInt(&ok);
    // Text toUInt rejects, 0 and anything above 65535 give none: "0" fails, "10001" gives 10001.
    if (!ok || port == 0 || port > 65535)
        return std::nullopt;
    return static_cast<quint16>(port);
}

namespace {

// A host name may hold letters, digits, dots, hyphens and underscores; an address is checked
// by the socket layer's own parser.
bool usableHost(const QString &host)
{
    // 253 characters is the longest a DNS name may be written.
    if (host.isEmpty() || host.size() > 253)
        return false;
    // Any address QHostAddress accepts, IPv4 or IPv6, passes before the character check, which
    // would refuse the colons of an IPv6 one.
    if (QHostAddress().setAddress(host))
        return true;
    for (const QChar character : host) {
        // Only ASCII letters and digits: isLetterOrNumber alone would also let non-ASCII ones
        // through.
        if (!(character.isLetterOrNumber() && character.unicode() < 128) && character != u'.' && character != u'-'
            && character != u'_')
            return false;
    }
    return true;
}

} // namespace

QString UnitAddress::name() const
{
    // An IPv6 host is bracketed so its colons stay apart from the port's: "::1" with 10001 gives
    // "[::1]:10001".
    const QString shown = host.contains(u':') ? QStringLiteral("[%1]").arg(host) : host;
    return QStringLiteral("%1:%2").arg(shown).arg(port);
}

std::optional<UnitAddress> UnitAddress::parse(const QString &text)
{
    UnitAddress unit;
    QString port;
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        // A bracket must close, and anything after it must begin with ":": "[::1]x" is refused.
        if (close < 0 || (close + 1 < text.size() && text[close + 1] != u':'))
            return std::nullopt;
        unit.host = text.mid(1, close - 1);
        if (close + 1 < text.size()) {
            // close + 2 skips the colon; "[::1]:" leaves an empty port and is refused, while
            // "[::1]" keeps the default port.
            port = text.mid(close + 2);
            if (port.isEmpty())
                return std::nullopt;
        }
        // Brackets are taken only around an IPv6 address.
        if (QHostAddress(unit.host).protocol() != QAbstractSocket::IPv6Protocol)
            return std::nullopt;
    } else if (text.count(u':') == 1) {
        unit.host = text.section(u':', 0, 0);
        port = text.section(u':', 1);
        if (port.isEmpty())
            return std::nullopt;
    } else {
        unit.host = text;
    }
    if (!usableHost(unit.host))
        return std::nullopt;
    if (!port.isEmpty()) {
        const std::optional<quint16> number = portOf(port);
        if (!number)
            return std::nullopt;
        unit.port = *number;
    }
    return unit;
}

HostListRead readHostList(const QString &path)
{
    HostListRead read;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        read.error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return read;
    }
    int lineNumber = 0;
    while (!file.atEnd()) {
        ++lineNumber;
        QString line = QString::fromUtf8(file.readLine());
        // Everything from "#" on is dropped; indexOf gives -1 when there is none, and left(-1)
        // keeps the whole line.
        line = line.left(line.indexOf(u'#')).trimmed();
        if (line.isEmpty())
            continue;
        const std::optional<UnitAddress> unit = UnitAddress::parse(line);
        if (!unit) {
            // The first bad line ends the read; the units before it stay in read.units, but the
            // error is set.
            read.error = QStringLiteral("%1:%2: not a host: %3").arg(path).arg(lineNumber).arg(line);
            return read;
        }
        read.units.append(*unit);
    }
    return read;
}

HostListRead unitsGiven(const QStringList &hosts, const QStringList &hostFiles)
{
    HostListRead given;
    for (const QString &text : hosts) {
        const std::optional<UnitAddress> unit = UnitAddress::parse(text);
        if (!unit) {
            given.error = QStringLiteral("not a host: %1 (HOST, HOST:PORT or [IPV6]:PORT)").arg(text);
            return given;
        }
        given.units.append(*unit);
    }
    for (const QString &path : hostFiles) {
        const HostListRead read = readHostList(path);
        if (!read.error.isEmpty()) {
            given.error = read.error;
            return given;
        }
        given.units += read.units;
    }
    QSet<QString> seen;
    // Repeats go by name(), so the first spelling stays: "host" and "host:10001" both name
    // host:10001, and only the first is kept.
    given.units.removeIf([&seen](const UnitAddress &unit) {
        if (seen.contains(unit.name()))
            return true;
        seen.insert(unit.name());
        return false;
    });
    return given;
}
