/*
 * Builds text update files for tests. Each record line is a colon, then the record's bytes in
 * upper-case hex, then one checksum byte that brings the sum of all its bytes to zero modulo 256.
 * A file is a header line followed by one such line per record.
 */
#include "tests/update/updatefiles.h"

namespace updatefiles {

QByteArray recordLine(const QByteArray &bytes)
{
    int sum = 0;
    for (char byte : bytes)
        sum += static_cast<unsigned char>(byte);
    // The checksum is the two's complement of the byte sum's low byte. For example, a sum of 0x1F4
    // has low byte 0xF4 and gives 0x0C; a low byte of zero gives zero rather than 256.
    const char checksum = static_cast<char>((256 - (sum & 0xff)) & 0xff);
    return ':' + bytes.toHex().toUpper() + QByteArray(1, checksum).toHex().toUpper();
}

QByteArray dataRecord(quint16 address, const QByteArray &data)
{
    QByteArray bytes;
    // The layout is a length byte, a big-endian 16-bit address and a zero record type, so data
    // longer than 255 bytes would not fit the length byte.
    bytes += static_cast<char>(data.size());
    bytes += static_cast<char>(address >> 8);
    bytes += static_cast<char>(address & 0xff);
    bytes += '\0';
    return recordLine(bytes + data);
}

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

QByteArray updateFileOf(int count, int dataBytes, const QByteArray &header)
{
    QByteArrayList records;
    records.reserve(count);
    for (int i = 1; i <= count; ++i)
        records.append(dataRecord(static_cast<quint16>(16 * i), countingBytes(dataBytes, i)));
    return updateFile(header, records);
}

} // namespace updatefiles
