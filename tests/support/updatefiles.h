#pragma once

#include <QByteArray>
#include <QByteArrayList>

// Update files as the tests write them: record lines with a right checksum, and whole files.
namespace updatefiles {

inline const QByteArray SourceHeader = QByteArrayLiteral("VEK Systems Vexlo2 v1.0.00");

// A record's bytes as an Intel HEX line carries them: count byte, address, type, data.
QByteArray recordBytes(quint16 address, quint8 type, const QByteArray &data);
// ":" + the bytes as upper-case digit pairs + the Intel HEX checksum pair.
QByteArray recordLine(const QByteArray &bytes);
// The line of a record: recordLine(recordBytes(address, type, data)).
QByteArray recordLine(quint16 address, quint8 type, const QByteArray &data);
// A data record: count byte, address, type 0, data.
QByteArray dataRecord(quint16 address, const QByteArray &data);
// The bytes 0x00, 0x01, ... 0x(size - 1), wrapping after 0xFF.
QByteArray countingBytes(int size, int start = 0);
// The header line, then every record line, each followed by lineEnd.
QByteArray updateFile(const QByteArray &header, const QByteArrayList &records, const QByteArray &lineEnd = "\r\n");
// A file of `count` records, record i (from 1) carrying `dataBytes` bytes at address 16 * i.
QByteArray updateFileOf(int count, int dataBytes = 16, const QByteArray &header = SourceHeader);

// The record lines of updateFileOf(count, dataBytes).
QByteArrayList recordLinesOf(int count, int dataBytes);

// What the transfer must put on the wire, worked out here from a record's own bytes: its
// count byte, address, type and data (count + 4 bytes) filled up with spaces to 26.
QByteArray frameOf(const QByteArray &recordBytes);
// The header frame, then the frame of each record line.
QByteArray expectedTransfer(const QByteArray &headerFrame, const QByteArrayList &recordLines);

} // namespace updatefiles
