#pragma once

#include "tests/update/updatefiles.h"

#include <QByteArray>
#include <QByteArrayList>

// What the transfer of an imported update must put on the wire, worked out here from the
// record lines' own bytes: the header frame, then for each line its count byte, address,
// type and data (count + 4 bytes) filled up with spaces to 26.
inline QByteArray expectedTransfer(const QByteArray &headerFrame, const QByteArrayList &recordLines)
{
    QByteArray bytes = headerFrame;
    for (const QByteArray &line : recordLines) {
        const QByteArray lineBytes = QByteArray::fromHex(line.mid(1));
        bytes += lineBytes.left(static_cast<unsigned char>(lineBytes.at(0)) + 4).leftJustified(26, ' ');
    }
    return bytes;
}

// The record lines of updatefiles::updateFileOf(count, dataBytes).
inline QByteArrayList recordLinesOf(int count, int dataBytes)
{
    QByteArrayList lines;
    for (int i = 1; i <= count; ++i)
        lines.append(updatefiles::dataRecord(static_cast<quint16>(16 * i), updatefiles::countingBytes(dataBytes, i)));
    return lines;
}
