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
    const HostListRead given = unitsGiven(options.hosts, options.hostFiles);
    if (!given.error.isEmpty()) {
        source.error = given.error;
        return source;
    }
    for (const UnitAddress &address : given.units) {
        ShowUnit unit;
        unit.name = address.name();
        unit.host = address.host;
        unit.port = address.port;
        source.units.append(unit);
    }
    return source;
}
