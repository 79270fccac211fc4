/*
 * Imports an update file: the header line is read and tested, then copied into the table only when
 * it names its source. Each further line goes to testRecordLine, which stores an accepted record
 * at recordCount and advances it. The first line it does not accept ends the import with that
 * reason, and the records stored before it stay stored.
 */
#include "update/format/fileimport.h"

#include "update/format/headerline.h"
#include "update/format/linereader.h"
#include "update/format/recordline.h"

#include <algorithm>

namespace updatefile {

ImportOutcome importFile(std::string_view bytes, RecordTable &table)
{
    ImportOutcome outcome;
    // Restarts filling at record 1, the slot testRecordLine writes next.
    table.recordCount = 1;
    LineReader reader(bytes);
    if (reader.atEnd())
        return outcome;

    outcome.headerLine = reader.readLine();
    const HeaderVerdict header = testHeaderLine(outcome.headerLine);
    if (!header.valid) {
        outcome.end = ImportEnd::HeaderRefused;
        return outcome;
    }
    if (header.replacesHeaderLine)
        std::copy(outcome.headerLine.begin(), outcome.headerLine.end(), table.headerLine.begin());

    for (int recordLine = 1; !reader.atEnd(); ++recordLine) {
        outcome.recordLine = recordLine;
        const RecordLineResult result = testRecordLine(reader.readLine(), table, recordLine + 1);
        switch (result.verdict) {
        case RecordVerdict::Accepted:
            continue;
        case RecordVerdict::NotARecord:
            outcome.end = ImportEnd::NotARecordLine;
            return outcome;
        case RecordVerdict::Rejected:
            outcome.end = ImportEnd::ChecksumRejected;
            outcome.expectedChecksum = result.expectedChecksum;
            return outcome;
        case RecordVerdict::OverLimit:
            outcome.end = ImportEnd::OverLimit;
            return outcome;
        }
    }
    // Reached only when every line was accepted, so no record line stopped the import.
    outcome.recordLine = 0;
    outcome.end = ImportEnd::Imported;
    return outcome;
}

} // namespace updatefile
