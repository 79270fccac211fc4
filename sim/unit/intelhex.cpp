/*
 * Renders records as Intel HEX text. line() packs one record with its checksum into upper-case hex
 * pairs, text() joins the lines with CR LF, and writeFile() saves the text through QSaveFile,
 * which replaces the target only on commit().
 */
#include "sim/unit/intelhex.h"

#include <QSaveFile>

namespace sim::IntelHex {

QByteArray line(const HexRecord &record)
{
    QByteArray bytes;
    bytes.append(static_cast<char>(record.data.size()));
    bytes.append(static_cast<char>(record.address >> 8));
    bytes.append(static_cast<char>(record.address & 0xFF));
    bytes.append(static_cast<char>(record.type));
    bytes.append(record.data);

    // The last byte is the two's complement of the byte sum. A low byte of 0xF4 gives 0x100 - 0xF4
    // = 0x0C, and a low byte of 0 gives 0x100, which the mask turns back into 0.
    unsigned sum = 0;
    for (const char byte : bytes)
        sum += static_cast<unsigned char>(byte);
    bytes.append(static_cast<char>((0x100 - (sum & 0xFF)) & 0xFF));

    return ':' + bytes.toHex().toUpper();
}

QByteArray text(const QList<HexRecord> &records)
{
    QByteArray all;
    for (const HexRecord &record : records)
        all += line(record) + "\r\n";
    return all;
}

bool writeFile(const QString &path, const QList<HexRecord> &records, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text(records)) < 0 || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace sim::IntelHex
