#include "daemon/unitsource.h"

#include "link/unitaddress.h"
#include "scenes/showreading.h"

#include <QFileInfo>

namespace {

// A missing show file is an empty show, but only where it can be saved later: a folder that is
// not there, or that nobody may write, is more likely a mistyped path than a new show.
QString whyNoShowCanBeCreated(const QString &path)
{
    const QFileInfo folder(QFileInfo(path).absolutePath());
    if (!folder.isDir())
        return QStringLiteral("%1: no such show file, and no folder %2 to create it in").arg(path, folder.filePath());
    if (!folder.isWritable())
        return QStringLiteral("%1: no such show file, and the folder %2 cannot be written to create it")
            .arg(path, folder.filePath());
    return {};
}

} // namespace

UnitSource unitsOf(const DaemonOptions &options)
{
    UnitSource source;
    if (!options.showPath.isEmpty()) {
        ShowRead read = readShow(options.showPath);
        if (read.status == ShowRead::Status::Missing) {
            source.error = whyNoShowCanBeCreated(options.showPath);
            source.emptyShow = source.error.isEmpty();
        } else if (read.status == ShowRead::Status::Failed) {
            source.error = read.error;
        } else {
            source.units = read.show->units;
        }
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
