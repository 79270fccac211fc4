#include "benchmarks/slowunit.h"

#include "benchmarks/maximalupdate.h"
#include "update/format/fileimport.h"
#include "update/format/frames.h"

#include <memory>

namespace slowunit {

namespace {

// What the unit reports of a maximal update that arrived whole.
const QByteArray WholeUpdate = QByteArrayLiteral("8192 records in 8192 frames");

} // namespace

// A unit on Ethernet announces 1460-byte segments. With loopback's 64 KiB ones, a small receive
// buffer never has a whole segment free, so the system keeps the window shut and the sender
// waits for its zero-window probes. The update's end record, not a pause, ends the update.
QStringList switches()
{
    return {QStringLiteral("--read-rate"),      QString::number(BytesPerSecond),
            QStringLiteral("--receive-buffer"), QString::number(ReceiveBuffer),
            QStringLiteral("--segment-size"),   QStringLiteral("1460"),
            QStringLiteral("--update-pause"),   QStringLiteral("20000")};
}

bool arrivedWhole(const SimUnitProcess &unit)
{
    return unit.lastUpdateSummary().contains(WholeUpdate) && !unit.lastUpdateSummary().contains("problem");
}

std::string maximalFrames()
{
    // A record table is large: on the heap, not the stack.
    auto table = std::make_unique<updatefile::RecordTable>();
    const std::string file = maximalupdate::fileBytes(maximalupdate::LastRecord::EndOfFile);
    return updatefile::importFile(file, *table).end == updatefile::ImportEnd::Imported ? updatefile::transferBytes(*table)
                                                                                       : std::string();
}

} // namespace slowunit
