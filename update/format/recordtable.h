#pragma once

#include <array>
#include <cstdint>
#include <vector>

// The imported update, held for the whole run: filled by the import, read by the transfer,
// never cleared. An import writes only the cells its lines fill; every other cell keeps what
// an earlier import left there.
namespace updatefile {

inline constexpr int MaxRecordLines = 8192;
inline constexpr int MaxBytesPerLine = 26;
inline constexpr int HeaderLength = 26;

// Where a record's cells came from. The transfer needs both: a count byte may promise more
// bytes than the line carried, and the operator is told which line of the file is at fault.
struct RecordOrigin
{
    std::int16_t carriedBytes = 0; // cells 1 to carriedBytes were written by the line
    std::int32_t fileLine = 0;     // line number in the file, the header line being line 1
};

struct RecordTable
{
    // Records 1 to 8192 and cells 1 to 26 are used; record 0 and cell 0 never are.
    static constexpr int Records = MaxRecordLines + 1;
    static constexpr int Cells = MaxBytesPerLine + 1;
    using Record = std::array<std::int16_t, Cells>;

    RecordTable();

    // Cells hold decoded digit pairs: a byte for hexadecimal digits, anything from -816 to
    // 3400 for other characters.
    std::vector<Record> updateImage;
    std::vector<RecordOrigin> origins;
    // The record the import fills next: 0 before any import, so one above the record count.
    std::int16_t recordCount = 0;
    // NUL until a header line that names its source replaces it.
    std::array<char, HeaderLength> headerLine{};
};

} // namespace updatefile
