#pragma once

#include <cstddef>
#include <string>

// The largest update file the import accepts: the header line that names its source, then
// 8192 record lines of 26 bytes each (22 data bytes), every line ended by CR LF.
namespace maximalupdate {

inline constexpr int RecordLines = 8192;
inline constexpr int BytesPerLine = 26;
// The header frame and one 26-byte frame per record.
inline constexpr std::size_t TransferBytes = 26 * (RecordLines + 1);

// The last record line is a data record like the others, or the end-of-file record that a
// unit takes as the end of the update; the transfer has the same size either way.
enum class LastRecord { Data, EndOfFile };

std::string fileBytes(LastRecord last = LastRecord::Data);

} // namespace maximalupdate
