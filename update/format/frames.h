#pragma once

#include "update/format/recordtable.h"

#include <cstddef>
#include <optional>
#include <string>

// What the transfer puts on the wire: the header frame, then one frame per record, each
// exactly 26 bytes with no separator between them.
namespace updatefile {

inline constexpr std::size_t FrameLength = 26;
// A frame holds the count byte, two address bytes, the type byte and up to 22 data bytes.
inline constexpr int MaxCountByte = 22;

// The 26 characters of the header line that last named its source (26 zero bytes if none).
std::string headerFrame(const RecordTable &table);

// Why a record cannot go out as it stood in its line, in the order the rule looks.
enum class FrameFault {
    None,
    CountOutOfRange, // the count byte is not 0 to 22
    CountBeyondLine, // the count byte promises more bytes than the line carried
    CellNotAByte,    // one of cells 1 to n + 4 is not 0 to 255
};

struct FrameCheck
{
    FrameFault fault = FrameFault::None;
    int cell = 0; // for CellNotAByte: the first cell that is not a byte
};

// Whether record i can go out as it stood in its line: a count byte n from 0 to 22, cells 1
// to n + 4 each a byte, and all of them written by the record's own line, not left over
// from an earlier import. The one rule every frame is checked by; checkFrame() also tells
// which part of it fails.
FrameCheck checkFrame(const RecordTable &table, int record);
bool canFrame(const RecordTable &table, int record);

// Cells 1 to n + 4 of the record as bytes, filled up with spaces. Only for records that
// canFrame() accepts.
std::string recordFrame(const RecordTable &table, int record);

// The first of the records a transfer sends (1 to recordCount - 1) that cannot be framed.
std::optional<int> firstUnsendableRecord(const RecordTable &table);

// Everything one transfer sends, 26 x recordCount bytes: the header frame and the frames of
// records 1 to recordCount - 1 in table order. Only when no record is unsendable.
std::string transferBytes(const RecordTable &table);

// The number of bytes one transfer sends: 26 x recordCount.
std::size_t transferSize(const RecordTable &table);

// Writes what transferBytes() holds into the transferSize() bytes at `bytes`, straight into
// the caller's buffer, checking each record on the way. Returns the first record that cannot
// be framed, and then what was written must not be sent; nothing when every record could.
std::optional<int> writeTransferBytes(const RecordTable &table, char *bytes);

} // namespace updatefile
