#pragma once

#include "update/format/fileimport.h"
#include "update/format/recordtable.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The update-file rules written out a second time, from the file format as it is defined
// rather than from the import's code, for the fuzzer to hold the real import against.
namespace updateoracle {

struct Expected
{
    updatefile::ImportEnd end = updatefile::ImportEnd::NoHeaderLine;
    std::string_view headerLine;
    int recordLine = 0;
    int expectedChecksum = 0;
    // The bytes each accepted record line of this file carried, record 1 first.
    std::vector<std::vector<int>> acceptedLines;
    // Only for an import read to its end: the first record that cannot go out as its own
    // line carried it, and otherwise every byte one transfer sends.
    std::optional<int> firstUnsendable;
    std::string transfer;
};

// Applies the file to `table` (cells, origins, record count and header line) by an independent
// rewrite of the update-file format, and tells what the import and a transfer after it must give.
Expected importByRules(std::string_view bytes, updatefile::RecordTable &table);

} // namespace updateoracle
