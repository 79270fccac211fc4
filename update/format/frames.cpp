#include "update/format/frames.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace updatefile {

namespace {

// The records a transfer sends; recordCount may be 0 before any import.
int lastRecordSent(const RecordTable &table)
{
    return std::clamp(static_cast<int>(table.recordCount) - 1, 0, MaxRecordLines);
}

// The frame's 26 cells are handled as two runs of 16 that overlap in the middle: each run is
// a fixed count without conditions, which the compiler turns into a few vector operations.
constexpr int Run = 16;
constexpr int SecondRun = MaxBytesPerLine - Run + 1; // cells 11 to 26

// Writes the frame of a record that canFrame() accepts into the 26 bytes at `frame`: all 26
// cells as bytes, then spaces over those beyond the record's own bytes.
void writeRecordFrame(const RecordTable::Record &cells, char *frame)
{
    std::array<char, Run> first;
    std::array<char, Run> second;
    for (int at = 0; at < Run; ++at)
        first[at] = static_cast<char>(cells[1 + at]);
    for (int at = 0; at < Run; ++at)
        second[at] = static_cast<char>(cells[SecondRun + at]);
    std::memcpy(frame, first.data(), Run);
    std::memcpy(frame + SecondRun - 1, second.data(), Run);
    const int length = cells[1] + 4;
    if (length < static_cast<int>(FrameLength))
        std::fill(frame + std::max(length, 0), frame + FrameLength, ' ');
}

// A cell is a byte when no bit above the lowest eight is set, negative cells included.
constexpr std::uint16_t AboveAByte = 0xff00;

// A count byte from 0 to 22 whose n + 4 bytes the record's own line carried.
bool countFits(const RecordTable::Record &cells, int carriedBytes)
{
    const int count = cells[1];
    return (count >= 0) & (count <= MaxCountByte) & (count + 4 <= carriedBytes);
}

// The rule a frame is checked by: the count fits, and each of cells 1 to n + 4 is a byte.
FrameCheck fitsItsFrame(const RecordTable::Record &cells, int carriedBytes)
{
    if (!countFits(cells, carriedBytes)) {
        const int count = cells[1];
        return {count < 0 || count > MaxCountByte ? FrameFault::CountOutOfRange : FrameFault::CountBeyondLine, 0};
    }
    for (int cell = 1; cell <= cells[1] + 4; ++cell) {
        if (static_cast<std::uint16_t>(cells[cell]) & AboveAByte)
            return {FrameFault::CellNotAByte, cell};
    }
    return {};
}

// A quick sufficient test for a whole transfer: every count fits and all 26 cells of every
// record are bytes, which the rule above then holds for too. Gathered lane by lane over the
// two runs of 16 that cover the cells and looked at only at the end: fixed counts without a
// branch, a few vector operations per record. When it fails, the rule decides record by record.
class AllCellsFit
{
public:
    void take(const RecordTable::Record &cells, int carriedBytes)
    {
        for (int lane = 0; lane < Run; ++lane)
            m_bits[lane] |= static_cast<std::uint16_t>(cells[1 + lane] | cells[SecondRun + lane]);
        m_countsFit &= countFits(cells, carriedBytes);
    }

    bool holds() const
    {
        return m_countsFit
               && std::none_of(m_bits.begin(), m_bits.end(), [](std::uint16_t lane) { return lane & AboveAByte; });
    }

private:
    std::array<std::uint16_t, Run> m_bits{};
    bool m_countsFit = true;
};

} // namespace

std::string headerFrame(const RecordTable &table)
{
    return std::string(table.headerLine.begin(), table.headerLine.end());
}

FrameCheck checkFrame(const RecordTable &table, int record)
{
    return fitsItsFrame(table.updateImage[record], table.origins[record].carriedBytes);
}

bool canFrame(const RecordTable &table, int record) { return checkFrame(table, record).fault == FrameFault::None; }

std::string recordFrame(const RecordTable &table, int record)
{
    std::string frame(FrameLength, ' ');
    writeRecordFrame(table.updateImage[record], frame.data());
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

std::size_t transferSize(const RecordTable &table)
{
    return FrameLength * static_cast<std::size_t>(lastRecordSent(table) + 1);
}

std::optional<int> writeTransferBytes(const RecordTable &table, char *bytes)
{
    const int last = lastRecordSent(table);
    std::copy(table.headerLine.begin(), table.headerLine.end(), bytes);
    // One pass: each frame is written in place while the records are checked; only a table
    // that fails the quick test is looked at again, by the rule, record by record.
    AllCellsFit fit;
    for (int record = 1; record <= last; ++record) {
        const RecordTable::Record &cells = table.updateImage[record];
        fit.take(cells, table.origins[record].carriedBytes);
        writeRecordFrame(cells, bytes + FrameLength * static_cast<std::size_t>(record));
    }
    if (fit.holds())
        return std::nullopt;
    return firstUnsendableRecord(table);
}

std::string transferBytes(const RecordTable &table)
{
    std::string bytes(transferSize(table), ' ');
    writeTransferBytes(table, bytes.data());
    return bytes;
}

} // namespace updatefile
