// The whole update import path on a file's bytes: line reader, header test, record-line
// test and record table, then the transfer's check and the frames it would send. The table
// starts as an earlier import of full records left it, since nothing ever clears it and its
// leftovers must never reach the unit in a later update's frames.
#include "check.h"
#include "updateoracle.h"

#include "update/format/fileimport.h"
#include "update/format/frames.h"
#include "update/format/headerline.h"
#include "update/format/linereader.h"
#include "update/format/recordline.h"

#include <algorithm>
#include <cstring>
#include <string>

using namespace updatefile;

namespace {

// 64 records of 22 data bytes each, every cell of them written.
std::string earlierFile()
{
    static const char Digits[] = "0123456789ABCDEF";
    std::string file = "VEK Systems Vexlo2 EARLIER\r\n";
    for (int record = 1; record <= 64; ++record) {
        std::string bytes = {22, static_cast<char>(record >> 4), static_cast<char>(record << 4), 0};
        for (int i = 0; i < 22; ++i)
            bytes += static_cast<char>(record * 7 + i * 13);
        int sum = 0;
        file += ':';
        for (char byte : bytes) {
            const auto value = static_cast<unsigned char>(byte);
            sum += value;
            file += Digits[value >> 4];
            file += Digits[value & 15];
        }
        const int checksum = (256 - sum % 256) % 256;
        file += Digits[checksum >> 4];
        file += Digits[checksum & 15];
        file += "\r\n";
    }
    return file;
}

const RecordTable &earlierTable()
{
    static const RecordTable table = [] {
        RecordTable earlier;
        const std::string file = earlierFile();
        FUZZ_CHECK(importFile(file, earlier).end == ImportEnd::Imported);
        return earlier;
    }();
    return table;
}

// Records [0, end) of the two tables hold the same cells and origins.
bool sameRecords(const RecordTable &a, const RecordTable &b, std::size_t end)
{
    const auto sameOrigin = [](const RecordOrigin &x, const RecordOrigin &y) {
        return x.carriedBytes == y.carriedBytes && x.fileLine == y.fileLine;
    };
    return std::memcmp(a.updateImage.data(), b.updateImage.data(), end * sizeof(RecordTable::Record)) == 0
           && std::equal(a.origins.begin(), a.origins.begin() + static_cast<std::ptrdiff_t>(end), b.origins.begin(),
                         sameOrigin);
}

bool sameTable(const RecordTable &a, const RecordTable &b, std::size_t end)
{
    return a.recordCount == b.recordCount && a.headerLine == b.headerLine && sameRecords(a, b, end);
}

// Puts records [0, end), the record count and the header line back as the earlier import
// left them.
void restore(RecordTable &table, std::size_t end)
{
    const RecordTable &earlier = earlierTable();
    std::copy_n(earlier.updateImage.begin(), end, table.updateImage.begin());
    std::copy_n(earlier.origins.begin(), end, table.origins.begin());
    table.recordCount = earlier.recordCount;
    table.headerLine = earlier.headerLine;
}

// Record 0 and cell 0 of every record are never written.
bool unusedCellsUntouched(const RecordTable &table)
{
    const auto zero = [](std::int16_t cell) { return cell == 0; };
    if (!std::all_of(table.updateImage[0].begin(), table.updateImage[0].end(), zero))
        return false;
    return std::all_of(table.updateImage.begin(), table.updateImage.end(),
                       [](const RecordTable::Record &record) { return record[0] == 0; });
}

// The import step by step from its parts, watching the record count at every line.
void importLineByLine(std::string_view bytes, RecordTable &table)
{
    table.recordCount = 1;
    LineReader reader(bytes);
    if (reader.atEnd())
        return;
    const std::string_view header = reader.readLine();
    const HeaderVerdict verdict = testHeaderLine(header);
    if (!verdict.valid)
        return;
    if (verdict.replacesHeaderLine)
        std::copy(header.begin(), header.end(), table.headerLine.begin());
    for (std::int32_t fileLine = 2; !reader.atEnd(); ++fileLine) {
        const std::string_view line = reader.readLine();
        FUZZ_CHECK(line.data() >= bytes.data() && line.data() + line.size() <= bytes.data() + bytes.size());
        const int before = table.recordCount;
        const RecordLineResult result = testRecordLine(line, table, fileLine);
        FUZZ_CHECK(table.recordCount >= 1 && table.recordCount <= MaxRecordLines + 1);
        FUZZ_CHECK(table.recordCount == before + (result.verdict == RecordVerdict::Accepted ? 1 : 0));
        if (result.verdict != RecordVerdict::Accepted)
            return;
    }
}

void checkFrames(const RecordTable &table, const updateoracle::Expected &expected)
{
    // The transfer runs only after an import read to its end; the frames of any other record
    // table are still exactly 26 bytes.
    if (expected.end != ImportEnd::Imported) {
        const int last = std::min<int>(table.recordCount - 1, MaxRecordLines);
        for (int record = 1; record <= last; ++record) {
            if (canFrame(table, record))
                FUZZ_CHECK(recordFrame(table, record).size() == FrameLength);
        }
        return;
    }
    const std::optional<int> unsendable = firstUnsendableRecord(table);
    FUZZ_CHECK(unsendable == expected.firstUnsendable);
    if (unsendable)
        return;
    const std::string bytes = transferBytes(table);
    FUZZ_CHECK(bytes.size() == FrameLength * static_cast<std::size_t>(table.recordCount));
    FUZZ_CHECK(headerFrame(table).size() == FrameLength);
    for (int record = 1; record < table.recordCount; ++record)
        FUZZ_CHECK(recordFrame(table, record).size() == FrameLength);
    FUZZ_CHECK(bytes == expected.transfer);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    // Built once: tables of half a megabyte each, put back after every input as far as an
    // import can have written them.
    static RecordTable table = earlierTable();
    static RecordTable stepwise = earlierTable();
    static RecordTable model = earlierTable();

    const ImportOutcome outcome = importFile(bytes, table);
    importLineByLine(bytes, stepwise);
    const updateoracle::Expected expected = updateoracle::importByRules(bytes, model);

    FUZZ_CHECK(outcome.end == expected.end);
    FUZZ_CHECK(outcome.headerLine.data() == expected.headerLine.data() || outcome.end == ImportEnd::NoHeaderLine);
    FUZZ_CHECK(outcome.headerLine == expected.headerLine);
    FUZZ_CHECK(outcome.recordLine == expected.recordLine);
    FUZZ_CHECK(outcome.expectedChecksum == expected.expectedChecksum);
    FUZZ_CHECK(table.recordCount >= 1 && table.recordCount <= MaxRecordLines + 1);
    // Everywhere: a cell written outside the record being filled shows here.
    FUZZ_CHECK(sameTable(table, model, RecordTable::Records));
    FUZZ_CHECK(unusedCellsUntouched(table));

    // An import writes records up to the one it fills next, never beyond.
    const int reached = std::max({int(table.recordCount), int(stepwise.recordCount), int(model.recordCount)});
    const auto written = static_cast<std::size_t>(std::min(reached + 1, RecordTable::Records));
    FUZZ_CHECK(sameTable(table, stepwise, written));

    checkFrames(table, expected);

    restore(table, written);
    restore(stepwise, written);
    restore(model, written);
    return 0;
}
