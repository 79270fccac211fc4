#include "update/format/frames.h"

#include <algorithm>

namespace updatefile {

namespace {

// The records a transfer sends; recordCount may be 0 before any import.
int lastRecordSent(const RecordTable &table)
{
    return std::clamp(static_cast<int>(table.recordCount) - 1, 0, MaxRecordLines);
}

} // namespace

std::string headerFrame(const RecordTable &table)
{
    return std::string(table.headerLine.begin(), table.headerLine.end());
}

bool canFrame(const RecordTable &table, int record)
{
    const RecordTable::Record &cells = table.updateImage[record];
    const int count = cells[1];
    if (count < 0 || count > MaxCountByte)
        return false;
    const int length = count + 4;
    if (length > table.origins[record].carriedBytes)
        return false;
    return std::all_of(cells.begin() + 1, cells.begin() + 1 + length,
                       [](std::int16_t cell) { return cell >= 0 && cell <= 255; });
}

std::string recordFrame(const RecordTable &table, int record)
{
    const RecordTable::Record &cells = table.updateImage[record];
    std::string frame(FrameLength, ' ');
    const int length = cells[1] + 4;
    for (int cell = 1; cell <= length; ++cell)
        frame[static_cast<std::size_t>(cell - 1)] = static_cast<char>(cells[cell]);
    return frame;
}

std::optional<int> firstUnsendableRecord(const RecordTable &table)
{
    const int last = lastRecordSent(table);
    for (int record = 1; record <= last; ++record) {
        if (!canFrame(table, record))
            return record;
    }
    return std::nullopt;
}

std::string transferBytes(const RecordTable &table)
{
    const int last = lastRecordSent(table);
    std::string bytes;
    bytes.reserve(FrameLength * static_cast<std::size_t>(last + 1));
    bytes += headerFrame(table);
    for (int record = 1; record <= last; ++record)
        bytes += recordFrame(table, record);
    return bytes;
}

} // namespace updatefile
