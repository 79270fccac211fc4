#pragma once

#include <cstdint>
#include <string_view>

namespace updatefile {

// Decodes one digit pair of a record line. Every character is decoded by the same two
// steps, none refused: "0".."9" and "A".."F" give a byte, anything else a value between
// -816 and 3400 that the record-line test stores as it is. A one-character text serves as
// both digits. `number` must hold at least one character.
std::int16_t Calculate(std::string_view number);

} // namespace updatefile
