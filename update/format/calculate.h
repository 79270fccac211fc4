#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace updatefile {

namespace detail {

// The value of every character as a digit: its code - 48, and 7 less above 9.
inline constexpr std::array<std::int16_t, 256> DigitValues = [] {
    std::array<std::int16_t, 256> values{};
    for (int code = 0; code < 256; ++code)
        values[static_cast<std::size_t>(code)] = static_cast<std::int16_t>(code - 48 > 9 ? code - 55 : code - 48);
    return values;
}();

} // namespace detail

// Decodes one digit pair of a record line. Every character is decoded by the same two
// steps, none refused: "0".."9" and "A".."F" give a byte, anything else a value between
// -816 and 3400 that the record-line test stores as it is. A one-character text serves as
// both digits. `number` must hold at least one character.
// Defined here, from a table of the digit values, so that it is inlined and cheap: an import
// decodes over 200 000 pairs.
inline std::int16_t Calculate(std::string_view number)
{
    const auto digit = [](char character) { return detail::DigitValues[static_cast<unsigned char>(character)]; };
    return static_cast<std::int16_t>(digit(number.front()) * 16 + digit(number.back()));
}

} // namespace updatefile
