#pragma once

#include "sim/unit/hexrecord.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace sim {

// Records written as Intel HEX, so that any standard tool can read what the unit received.
namespace IntelHex {

// ":", count, address, type and data as upper-case hexadecimal pairs, then the checksum pair;
// no line end.
QByteArray line(const HexRecord &record);

// One line per record, each ended by CR LF as in the update files themselves.
QByteArray text(const QList<HexRecord> &records);

// Writes the file in one piece: a reader never sees half of it. False with a reason on failure.
bool writeFile(const QString &path, const QList<HexRecord> &records, QString *error);

} // namespace IntelHex

} // namespace sim
