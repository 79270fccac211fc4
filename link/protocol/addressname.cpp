#include "link/protocol/addressname.h"

#include <algorithm>
#include <cstdint>

namespace protocol {

namespace {

bool addressSafe(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'
           || c == '.';
}

// The length of the valid UTF-8 sequence of a non-ASCII character at the start of the bytes,
// or 0 when they do not begin with one (RFC 3629: no overlong forms, no surrogates).
std::size_t utf8Length(std::string_view bytes)
{
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    const std::uint8_t lead = byte(0);
    std::size_t length = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (bytes.size() < length || byte(1) < low || byte(1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF)
            return 0;
    }
    return length;
}

} // namespace

std::string addressName(std::string_view showName)
{
    std::string name;
    name.reserve(showName.size());
    while (!showName.empty()) {
        const char c = showName.front();
        std::size_t length = 1;
        if (static_cast<std::uint8_t>(c) >= 0x80)
            length = std::max<std::size_t>(utf8Length(showName), 1);
        name += addressSafe(c) ? c : '_';
        showName.remove_prefix(length);
    }
    return name;
}

} // namespace protocol
