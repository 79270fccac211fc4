/*
 * Generates the maximal update file in memory: a header line, then Intel HEX data records with
 * deterministic bytes, optionally ending with an end-of-file record.
 */
#include "benchmarks/maximalupdate.h"

#include <array>
#include <cstdint>

namespace maximalupdate {

namespace {

void appendHexPair(std::string &line, std::uint8_t byte)
{
    constexpr const char *Digits = "0123456789ABCDEF";
    line += Digits[byte >> 4];
    line += Digits[byte & 0x0f];
}

// A data record: count byte 22, load address, type 0, 22 data bytes and the Intel HEX checksum.
std::string recordLine(int record)
{
    std::array<std::uint8_t, BytesPerLine> bytes{};
    // Each record loads its 22 bytes after the previous record's: record 2 starts at address 22.
    const int address = (record - 1) * 22;
    bytes[0] = 22;
    bytes[1] = static_cast<std::uint8_t>(address >> 8);
    bytes[2] = static_cast<std::uint8_t>(address);
    bytes[3] = 0;
    for (std::size_t i = 4; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(record * 7 + static_cast<int>(i) * 13);

    std::string line = ":";
    unsigned sum = 0;
    for (std::uint8_t byte : bytes) {
        appendHexPair(line, byte);
        sum += byte;
    }
    // Makes all 27 bytes sum to 0 mod 256; a sum already divisible by 256 gives 256, which the
    // cast turns into 0.
    appendHexPair(line, static_cast<std::uint8_t>(256 - sum % 256));
    return line;
}

} // namespace

std::string fileBytes(LastRecord last)
{
    std::string file = "VEK Systems Vexlo2 v1.0.00\r\n";
    // With the end-of-file record, one data line fewer keeps RecordLines record lines.
    const int dataLines = last == LastRecord::Data ? RecordLines : RecordLines - 1;
    for (int record = 1; record <= dataLines; ++record)
        file += recordLine(record) + "\r\n";
    if (last == LastRecord::EndOfFile)
        file += ":00000001FF\r\n";
    return file;
}

} // namespace maximalupdate
