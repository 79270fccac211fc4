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

std::string fileBytes();

} // namespace maximalupdate
