#pragma once

#include "update/format/recordtable.h"

#include <cstdint>
#include <string_view>

namespace updatefile {

enum class RecordVerdict {
    Accepted,
    NotARecord, // the line does not begin with ":" (an empty line included)
    Rejected,   // the checksum does not hold
    OverLimit,  // a 27th byte, or a record line beyond the 8192nd
};

struct RecordLineResult
{
    RecordVerdict verdict = RecordVerdict::NotARecord;
    // When rejected: what the checksum pair should have decoded to, 256 - byte sum.
    int expectedChecksum = 0;
};

// Tests one record line and stores its bytes into record table.recordCount while it decodes
// them, before the checksum is known: a rejected line leaves its bytes in the record. An
// accepted line raises recordCount by 1. fileLine is the line's number in the file.
RecordLineResult testRecordLine(std::string_view line, RecordTable &table, std::int32_t fileLine);

} // namespace updatefile
