#pragma once

#include <QByteArray>
#include <QByteArrayList>

#include <map>

// The memory a unit loading these records would hold, byte by address: data records (type 0)
// at their addresses, extended segment and linear address records (types 2 and 4) moving the
// base. Each record is its bytes as a line carries them (count, address, type, data); a frame
// padded with spaces serves as well.
std::map<quint32, quint8> memoryImage(const QByteArrayList &records);

// The image from its lowest address to its highest, gaps zero: what objcopy's binary output
// holds for the same records.
QByteArray flatImage(const std::map<quint32, quint8> &image);
