/*
 * Checks the UNIT part of an address and picks the units it names using liblo's OSC pattern
 * matcher. unitPatternFault() refuses empty patterns, patterns that are too long, patterns with a
 * zero byte and patterns with too many branches. unitsMatching() names nothing for a refused
 * pattern. Otherwise it tries each unit's decimal index and then its address name.
 */
#include "osc/format/unitselection.h"

#include <lo/lo_lowlevel.h>

namespace osc {

namespace {

// liblo's matcher can read a byte or two past the end of a malformed pattern ("[!" does), so
// both strings go to it with zero bytes to spare.
bool libloMatches(std::string_view text, std::string_view pattern)
{
    const std::string paddedText = std::string(text) + std::string(4, '\0');
    const std::string paddedPattern = std::string(pattern) + std::string(4, '\0');
    return lo_pattern_match(paddedText.c_str(), paddedPattern.c_str()) != 0;
}

} // namespace

std::optional<std::string> unitPatternFault(std::string_view pattern)
{
    if (pattern.empty())
        return "no unit named";
    if (pattern.size() > MaxUnitPatternLength)
        return "unit pattern longer than " + std::to_string(MaxUnitPatternLength) + " bytes";
    // A zero byte would end the C string passed to liblo, so the rest of the pattern would go
    // unread.
    if (pattern.find('\0') != std::string_view::npos)
        return "unit pattern with a zero byte";
    int branches = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // A run of '*' counts once: "a**b*" counts 2, and "{x,y}*" also counts 2.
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
        // The index is tried first. A unit whose index and name both match is still added only
        // once.
        if (libloMatches(std::to_string(unit.index), pattern) || libloMatches(unit.name, pattern))
            matching.push_back(unit.index);
    }
    return matching;
}

} // namespace osc
