#pragma once

#include "update/format/fileimport.h"
#include "update/format/recordtable.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The import's verdict on an update file, told so that a person can act on it: where a refused
// file goes wrong and why, what usually causes it, what the import accepts but the unit may
// not like, and what the file holds.
namespace updatefile {

// Line 1 is the header line; columns count characters from 1. Line 0: the file as a whole.
struct FilePlace
{
    int line = 0;
    int column = 0;
};

// Texts are the file's own characters; notes are words about them. Advice, when there is no
// one expected text to give, says what must change.
struct Refusal
{
    FilePlace place;
    std::string problem;
    std::string foundText;
    std::string foundNote;
    std::string expectedText;
    std::string expectedNote;
    std::string advice;
};

struct Remark
{
    FilePlace place;
    std::string text;
};

struct AddressRange
{
    std::uint32_t first = 0;
    std::uint32_t last = 0;
};

struct FileSummary
{
    std::string headerLine;  // as the file has it
    bool headerSent = false; // whether the header frame carries this header line
    int records = 0;
    std::size_t dataBytes = 0;                // data bytes of the data records
    std::vector<AddressRange> addressRanges; // of those bytes, extended addresses applied, merged
    std::size_t wireBytes = 0;               // what a transfer of the file sends
};

struct FileCheck
{
    ImportEnd end = ImportEnd::NoHeaderLine;
    int expectedChecksum = 0; // for ChecksumRejected
    // Why the file cannot be sent: the import refuses it, or it imports but a record of it
    // cannot go out as its line carried it (unsendableLine). None: the file can be sent.
    std::optional<Refusal> refusal;
    std::vector<Remark> hints;    // likely causes of the refusal
    std::vector<Remark> warnings; // about the records the import accepted
    // The file line of the first record that a transfer would refuse to send.
    std::optional<int> unsendableLine;
    FileSummary summary;

    bool sendable() const { return !refusal.has_value(); }
};

// Imports the bytes into `table` exactly as the window does (importFile, from record 1 of a
// table that no earlier import touched), decides by the transfer's own framing rule whether
// every record can be sent, and explains the outcome.
FileCheck checkFile(std::string_view bytes, RecordTable &table);

} // namespace updatefile
