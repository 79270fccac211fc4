/*
 * Rewrites the update-file import as a plain reading of the format. The bytes are split into lines
 * and the header is tested. Each record line is then parsed into the next record of the table, and
 * its cells and origin are written as it goes. The bytes each accepted line carried are kept, so
 * that once every line is read, planTransfer can find the first record that cannot be sent, or
 * else build the bytes a transfer would send.
 */
#include "updateoracle.h"

namespace updateoracle {

namespace {

using updatefile::ImportEnd;

int digitValue(char character)
{
    // '0'..'9' give 0..9, and 'A'..'F' give 10..15 ('A' is 65; minus 48 is 17; minus 7 is 10).
    // Other characters are not refused; they just give other values.
    int value = static_cast<unsigned char>(character) - 48;
    if (value > 9)
        value -= 7;
    return value;
}

int pairValue(char high, char low) { return digitValue(high) * 16 + digitValue(low); }

// Lines end at CR LF or a lone CR; a lone LF is part of the line; no empty line follows the
// last line end.
std::vector<std::string_view> linesOf(std::string_view bytes)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = start;
        while (end < bytes.size() && bytes[end] != '\r')
            ++end;
        lines.push_back(bytes.substr(start, end - start));
        if (end == bytes.size())
            break;
        start = end + 1;
        // The bytes A CR B CR LF C LF give the lines A, B and C LF.
        if (start < bytes.size() && bytes[start] == '\n')
            ++start;
    }
    return lines;
}

bool sendable(const std::vector<int> &line)
{
    // The first carried byte is the data count. A line can go out only when it carried that count
    // plus 4 bytes, each in 0..255, so a count of 22 needs all 26 bytes.
    if (line.empty() || line[0] < 0 || line[0] > 22)
        return false;
    const std::size_t length = static_cast<std::size_t>(line[0]) + 4;
    if (length > line.size())
        return false;
    for (std::size_t i = 0; i < length; ++i) {
        if (line[i] < 0 || line[i] > 255)
            return false;
    }
    return true;
}

void planTransfer(Expected &expected, const updatefile::RecordTable &table)
{
    for (std::size_t i = 0; i < expected.acceptedLines.size(); ++i) {
        if (!sendable(expected.acceptedLines[i])) {
            // Records are numbered from 1, the first accepted line being record 1.
            expected.firstUnsendable = static_cast<int>(i) + 1;
            return;
        }
    }
    // The transfer starts with the table's header line, which a header passing without replacing
    // it leaves as an earlier import set it.
    expected.transfer.assign(table.headerLine.begin(), table.headerLine.end());
    for (const std::vector<int> &line : expected.acceptedLines) {
        // Each record frame is 26 bytes: count plus 4 carried bytes, then spaces. A count of 0
        // gives 4 bytes and 22 spaces.
        std::string frame(26, ' ');
        for (int i = 0; i < line[0] + 4; ++i)
            frame[static_cast<std::size_t>(i)] = static_cast<char>(line[static_cast<std::size_t>(i)]);
        expected.transfer += frame;
    }
}

} // namespace

Expected importByRules(std::string_view bytes, updatefile::RecordTable &table)
{
    Expected expected;
    // The record count restarts at 1 for every file, so record 0 is never filled.
    table.recordCount = 1;
    const std::vector<std::string_view> lines = linesOf(bytes);
    // Empty input keeps the default end, NoHeaderLine.
    if (lines.empty())
        return expected;

    const std::string_view header = lines[0];
    expected.headerLine = header;
    if (header.size() != 26 || header.substr(0, 3) != "VEK") {
        expected.end = ImportEnd::HeaderRefused;
        return expected;
    }
    // Only a header whose first 19 bytes match the longer prefix replaces the table's header line.
    // One with just the three-letter prefix passes and leaves the old header line.
    if (header.substr(0, 19) == "VEK Systems Vexlo2 ")
        std::copy(header.begin(), header.end(), table.headerLine.begin());

    for (std::size_t k = 1; k < lines.size(); ++k) {
        const std::string_view line = lines[k];
        // recordLine counts record lines from 1, without the header. fileLine is one more, since
        // it counts the header.
        expected.recordLine = static_cast<int>(k);
        if (line.empty() || line[0] != ':') {
            expected.end = ImportEnd::NotARecordLine;
            return expected;
        }
        const int record = table.recordCount;
        // At most 8192 records: the line that would fill record 8193 ends the import as OverLimit.
        if (record > 8192) {
            expected.end = ImportEnd::OverLimit;
            return expected;
        }
        // Cells and origin are written before the checksum is tested. A rejected line therefore
        // still leaves its bytes in the record it was filling, while the count stays.
        auto &cells = table.updateImage[static_cast<std::size_t>(record)];
        auto &origin = table.origins[static_cast<std::size_t>(record)];
        origin.fileLine = static_cast<std::int32_t>(k) + 1;
        origin.carriedBytes = 0;

        // Positions counted from 1: pairs at 2, 4, ... up to L - 3, the checksum pair last.
        const std::size_t length = line.size();
        std::vector<int> carried;
        int byteSum = 0;
        bool overLimit = false;
        // For example, ":0102FD" (length 7) carries 01 and 02, and FD is its checksum pair.
        for (std::size_t p = 2; p + 3 <= length; p += 2) {
            const int value = pairValue(line[p - 1], line[p]);
            // Up to 26 carried bytes go into cells 1..26; cell 0 is never written. A 27th pair
            // ends the import as OverLimit.
            if (carried.size() == 26) {
                overLimit = true;
                break;
            }
            carried.push_back(value);
            cells[carried.size()] = static_cast<std::int16_t>(value);
            origin.carriedBytes = static_cast<std::int16_t>(carried.size());
            byteSum += value;
            if (byteSum > 255)
                byteSum -= 256;
        }
        if (overLimit) {
            expected.end = ImportEnd::OverLimit;
            return expected;
        }
        // A line of ':' alone reads its checksum from ':' twice.
        int checksum = length == 1 ? pairValue(line[0], line[0]) : pairValue(line[length - 2], line[length - 1]);
        // 256 - byteSum is always in 1..256, so a pair of 00 stands for 256 and matches bytes
        // summing to a multiple of 256. Bytes 01 and 02 sum to 3, so FD (253) is the checksum
        // wanted.
        if (checksum == 0)
            checksum = 256;
        if (checksum != 256 - byteSum) {
            expected.end = ImportEnd::ChecksumRejected;
            expected.expectedChecksum = 256 - byteSum;
            return expected;
        }
        table.recordCount = static_cast<std::int16_t>(table.recordCount + 1);
        expected.acceptedLines.push_back(std::move(carried));
    }
    // recordLine goes back to 0 once every line is accepted.
    expected.recordLine = 0;
    expected.end = ImportEnd::Imported;
    planTransfer(expected, table);
    return expected;
}

} // namespace updateoracle
