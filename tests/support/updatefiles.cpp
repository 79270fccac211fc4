/*
 * Builds Intel HEX record lines and whole update files for tests, and the byte frames a transfer
 * is expected to send for them.
 */
#include "tests/support/updatefiles.h"

namespace updatefiles {

QByteArray recordLine(const QByteArray &bytes)
{
    int sum = 0;
    for (char byte : bytes)
        sum += static_cast<unsigned char>(byte);
    // Two's complement of the sum's low byte: bytes 10 00 10 00 sum to 0x20, giving 0xE0; a sum
    // whose low byte is 0 gives 0 through the last mask.
    const char checksum = static_cast<char>((256 - (sum & 0xff)) & 0xff);
    return ':' + bytes.toHex().toUpper() + QByteArray(1, checksum).toHex().toUpper();
}

QByteArray recordBytes(quint16 address, quint8 type, const QByteArray &data)
{
    QByteArray bytes;
    bytes += static_cast<char>(data.size());
    // The address goes high byte first.
    bytes += static_cast<char>(address >> 8);
    bytes += static_cast<char>(address & 0xff);
    bytes += static_cast<char>(type);
    return bytes + data;
}

QByteArray recordLine(quint16 address, quint8 type, const QByteArray &data)
{
    return recordLine(recordBytes(address, type, data));
}

QByteArray dataRecord(quint16 address, const QByteArray &data) { return recordLine(address, 0, data); }

QByteArray countingBytes(int size, int start)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((start + i) & 0xff);
    return bytes;
}

QByteArray updateFile(const QByteArray &header, const QByteArrayList &records, const QByteArray &lineEnd)
{
    QByteArray file = header + lineEnd;
    for (const QByteArray &record : records)
        file += record + lineEnd;
    return file;
}

QByteArrayList recordLinesOf(int count, int dataBytes)
{
    QByteArrayList lines;
    lines.reserve(count);
    for (int i = 1; i <= count; ++i)
        lines.append(dataRecord(static_cast<quint16>(16 * i), countingBytes(dataBytes, i)));
    return lines;
}

QByteArray updateFileOf(int count, int dataBytes, const QByteArray &header)
{
    return updateFile(header, recordLinesOf(count, dataBytes));
}

QByteArray frameOf(const QByteArray &recordBytes)
{
    // The count byte plus 4 for itself, the two address bytes and the type; the checksum byte is
    // left off. A 16-byte record gives 20 bytes and 6 spaces, while a frame longer than 26 is kept
    // whole.
    const int length = static_cast<unsigned char>(recordBytes.at(0)) + 4;
    return recordBytes.left(length).leftJustified(26, ' ');
}

QByteArray expectedTransfer(const QByteArray &headerFrame, const QByteArrayList &recordLines)
{
    QByteArray bytes = headerFrame;
    for (const QByteArray &line : recordLines)
        bytes += frameOf(QByteArray::fromHex(line.mid(1)));
    return bytes;
}

} // namespace updatefiles
