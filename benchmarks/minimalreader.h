#pragma once

#include <string>

// The least an importer of an update file could do: read the file whole, split it into lines,
// decode every digit pair and check each record line's checksum. It keeps nothing; the
// import's reference in the benchmarks.
namespace minimalreader {

// The number of record lines whose checksum holds; -1 if the file cannot be read.
int countGoodRecordLines(const std::string &path);

} // namespace minimalreader
