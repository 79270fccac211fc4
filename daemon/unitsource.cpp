#include "daemon/unitsource.h"

#include "link/unitaddress.h"
#include "scenes/showreading.h"

UnitSource unitsOf(const DaemonOptions &options)
{
    UnitSource source;
    if (!options.showPath.isEmpty()) {
        ShowRead read = readShow(options.showPath);
        if (read.status == ShowRead::Status::Missing)
            source.error = QStringLiteral("%1: no such show file").arg(options.showPath);
        else if (read.status == ShowRead::Status::Failed)
            source.error = read.error;
        else if (read.show->units.isEmpty())
            source.error = QStringLiteral("%1: the show has no units").arg(options.showPath);
        else
            source.units = read.show->units;
        return source;
    }
    QList<UnitAddress> addresses;
    for (const QString &given : options.hosts) {
        if (given.startsWith(u'@')) {
            const HostListRead read = readHostList(given.mid(1));
            if (!read.error.isEmpty()) {
                source.error = read.error;
                return source;
            }
            addresses += read.units;
            continue;
        }
        const std::optional<UnitAddress> address = UnitAddress::parse(given);
        if (!address) {
            source.error = QStringLiteral("not a host: %1 (HOST, HOST:PORT or [IPV6]:PORT)").arg(given);
            return source;
        }
        addresses.append(*address);
    }
    for (const UnitAddress &address : addresses) {
        // A unit named twice is kept once: two links to one unit would replace each other.
        if (std::any_of(source.units.begin(), source.units.end(),
                        [&](const ShowUnit &unit) { return unit.name == address.name(); }))
            continue;
        ShowUnit unit;
        unit.name = address.name();
        unit.host = address.host;
        unit.port = address.port;
        source.units.append(unit);
    }
    return source;
}
