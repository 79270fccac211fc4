#include "update/format/recordline.h"

#include "update/format/calculate.h"

namespace updatefile {

RecordLineResult testRecordLine(std::string_view line, RecordTable &table, std::int32_t fileLine)
{
    if (line.empty() || line.front() != ':')
        return {RecordVerdict::NotARecord};
    const int record = table.recordCount;
    if (record < 1 || record > MaxRecordLines)
        return {RecordVerdict::OverLimit};

    RecordTable::Record &cells = table.updateImage[record];
    RecordOrigin &origin = table.origins[record];
    origin.fileLine = fileLine;
    origin.carriedBytes = 0;

    // Pairs start at every even position p (counted from 1) up to L - 3; the last two
    // characters are the checksum pair, and an odd one out before them is ignored.
    const std::size_t length = line.size();
    int byteSum = 0;
    int cell = 1;
    for (std::size_t p = 2; p + 3 <= length; p += 2) {
        // A plain view of the pair: substr() would check bounds the loop already keeps.
        const std::int16_t value = Calculate(std::string_view(line.data() + p - 1, 2));
        if (cell > MaxBytesPerLine)
            return {RecordVerdict::OverLimit};
        cells[cell] = value;
        origin.carriedBytes = static_cast<std::int16_t>(cell);
        byteSum += value;
        if (byteSum > 255)
            byteSum -= 256;
        ++cell;
    }

    int checksum = Calculate(line.size() == 1 ? line : line.substr(length - 2));
    if (checksum == 0)
        checksum = 256;
    if (checksum != 256 - byteSum)
        return {RecordVerdict::Rejected, 256 - byteSum};
    ++table.recordCount;
    return {RecordVerdict::Accepted};
}

} // namespace updatefile
