#include "osc/format/unitselection.h"

#include <lo/lo_lowlevel.h>

#include <cstdint>

namespace osc {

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

// liblo's matcher can read a byte or two past the end of a malformed pattern ("[!" does), so
// both strings go to it with zero bytes to spare.
bool libloMatches(std::string_view text, std::string_view pattern)
{
    const std::string paddedText = std::string(text) + std::string(4, '\0');
    const std::string paddedPattern = std::string(pattern) + std::string(4, '\0');
    return lo_pattern_match(paddedText.c_str(), paddedPattern.c_str()) != 0;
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

std::optional<std::string> unitPatternFault(std::string_view pattern)
{
    if (pattern.empty())
        return "no unit named";
    if (pattern.size() > MaxUnitPatternLength)
        return "unit pattern longer than " + std::to_string(MaxUnitPatternLength) + " bytes";
    if (pattern.find('\0') != std::string_view::npos)
        return "unit pattern with a zero byte";
    int branches = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '{' || (pattern[i] == '*' && (i == 0 || pattern[i - 1] != '*')))
            ++branches;
    }
    if (branches > MaxUnitPatternBranches)
        return "unit pattern with more than " + std::to_string(MaxUnitPatternBranches) + " of '*' and '{'";
    return std::nullopt;
}

std::vector<int> unitsMatching(std::string_view pattern, const std::vector<UnitAddress> &units)
{
    std::vector<int> matching;
    if (unitPatternFault(pattern))
        return matching;
    for (const UnitAddress &unit : units) {
        if (libloMatches(std::to_string(unit.index), pattern) || libloMatches(unit.name, pattern))
            matching.push_back(unit.index);
    }
    return matching;
}

} // namespace osc
