/*
 * Decodes a digit pair as first digit × 16 + last digit. Example: "3F" gives 3 × 16 + 15 = 63.
 */
#include "update/format/calculate.h"

namespace updatefile {

namespace {

int digit(char character)
{
    int value = static_cast<unsigned char>(character) - 48;
    if (value > 9)
        value -= 7;
    return value;
}

} // namespace

std::int16_t Calculate(std::string_view number)
{
    return static_cast<std::int16_t>(digit(number.front()) * 16 + digit(number.back()));
}

} // namespace updatefile
