/*
 * Replays Intel HEX style records into a sparse address-to-byte map. The flattening function then
 * lays that map out contiguously so it can be compared with a binary image.
 */
#include "tests/support/memoryimage.h"

std::map<quint32, quint8> memoryImage(const QByteArrayList &records)
{
    std::map<quint32, quint8> image;
    quint32 base = 0;
    for (const QByteArray &record : records) {
        // The cast through quint8 keeps bytes above 0x7F from sign-extending into the address
        // arithmetic.
        const auto byte = [&](qsizetype at) { return static_cast<quint32>(static_cast<quint8>(record.at(at))); };
        const int count = static_cast<int>(byte(0));
        const quint32 address = byte(1) << 8 | byte(2);
        const quint32 type = byte(3);
        // Types 2 and 4 carry their base in the first two data bytes.
        const quint32 word = count >= 2 ? byte(4) << 8 | byte(5) : 0;
        if (type == 0) {
            for (int i = 0; i < count; ++i)
                image[base + address + static_cast<quint32>(i)] = static_cast<quint8>(byte(4 + i));
        } else if (type == 2) {
            // Type 2 shifts the word by 4, so 0x1000 gives base 0x10000; type 4 shifts by 16. Any
            // other type, end-of-file included, leaves the base unchanged.
            base = word << 4;
        } else if (type == 4) {
            base = word << 16;
        }
    }
    return image;
}

QByteArray flatImage(const std::map<quint32, quint8> &image)
{
    if (image.empty())
        return {};
    const quint32 lowest = image.begin()->first;
    // The size spans lowest to highest inclusive: keys 0x100 and 0x103 give 4 bytes, with the two
    // between them zero.
    QByteArray flat(static_cast<qsizetype>(image.rbegin()->first - lowest + 1), '\0');
    for (const auto &[address, byte] : image)
        flat[static_cast<qsizetype>(address - lowest)] = static_cast<char>(byte);
    return flat;
}
