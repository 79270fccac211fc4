#pragma once

#include "update/format/recordtable.h"

#include <cstddef>
#include <string_view>

namespace updatefile {

// How an import ended; each is one way out of the import with its own message (or none).
enum class ImportEnd {
    NoHeaderLine,     // the file is empty: its first line cannot be read
    HeaderRefused,    // "Not a valid Vexlo update"
    NotARecordLine,   // "Oh dear, file not good"
    ChecksumRejected, // the checksum message
    OverLimit,        // silent
    Imported,         // read to its end
};

struct ImportOutcome
{
    ImportEnd end = ImportEnd::NoHeaderLine;
    // The first line, to be shown whatever it holds; a view into the imported bytes.
    std::string_view headerLine;
    // The record line (counted from 1 after the header line) at which the import stopped;
    // 0 when it was not stopped by a record line.
    int recordLine = 0;
    // For ChecksumRejected: the value the checksum pair should have decoded to.
    int expectedChecksum = 0;
};

// The import decides every file from at most this many of its first bytes: a valid header
// line and 8192 accepted record lines (56 characters and a line end at most) take under
// 480 000 bytes, and any longer line is refused whatever its length. Reading no more than
// this keeps a huge file chosen by mistake from filling memory.
inline constexpr std::size_t DecisiveBytes = std::size_t{1} << 20;

// Imports an update file's bytes into the table: record 1 is filled next, the header line is
// tested, and the record lines are stored one by one until the end of the bytes or the first
// refused line. What was stored before a refusal stays stored.
ImportOutcome importFile(std::string_view bytes, RecordTable &table);

} // namespace updatefile
