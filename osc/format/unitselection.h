#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Which of a show's units an OSC address names.
namespace osc {

// A unit as it can be addressed: its 1-based index in the show and its address name
// (protocol::addressName).
struct UnitAddress
{
    int index;
    std::string name;
};

// Patterns are matched by backtracking, so their size is bounded: at most this many bytes,
// and at most this many of '*' (a run counts once) and '{' together.
inline constexpr std::size_t MaxUnitPatternLength = 255;
inline constexpr int MaxUnitPatternBranches = 3;

// Why the UNIT part of an address cannot be taken (empty, too long, too many branches);
// nullopt when it can.
std::optional<std::string> unitPatternFault(std::string_view pattern);

// The indices of the units the pattern names, in the order of `units` (the show's), each
// once: a unit is named when the pattern (OSC's: '*', '?', [set], {a,b}, by liblo's
// lo_pattern_match) matches its index's decimal text or its address name. A pattern that
// unitPatternFault() refuses names none.
std::vector<int> unitsMatching(std::string_view pattern, const std::vector<UnitAddress> &units);

} // namespace osc
