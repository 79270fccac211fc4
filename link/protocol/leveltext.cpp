/*
 * Reads a level the operator typed into a fader position by peeling the text from both ends: trim,
 * the "off" check, an optional "dB" suffix, an optional sign, integer digits, then an optional
 * all-zero fraction. The dB value found is then matched against levelDecibels over every position
 * above Off, so the scale itself decides what is in range.
 */
#include "link/protocol/leveltext.h"

#include "link/protocol/levelscale.h"

#include <algorithm>

namespace protocol {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only the text side is lowered, so the second argument must already be lower case.
bool equalsIgnoringCase(std::string_view text, std::string_view lowerCase)
{
    if (text.size() != lowerCase.size())
        return false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (lower(text[at]) != lowerCase[at])
            return false;
    }
    return true;
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// A magnitude beyond every level on the scale; digits past it change nothing.
constexpr int Beyond = 1000;

} // namespace

LevelTextReading readLevelText(std::string_view given)
{
    std::string_view text = trimmed(given);
    if (equalsIgnoringCase(text, "off"))
        return {OffPosition, LevelTextFault::None};
    const LevelTextReading notALevel{std::nullopt, LevelTextFault::NotALevel};

    // Example: " -6 dB " trims to "-6 dB", loses "dB" and trims again to "-6"; sign '-' and
    // magnitude 6 give -6 dB, which is found at position 18.
    if (text.size() >= 2 && equalsIgnoringCase(text.substr(text.size() - 2), "db"))
        text = trimmed(text.substr(0, text.size() - 2));
    const char sign = !text.empty() && (text.front() == '+' || text.front() == '-') ? text.front() : '\0';
    if (sign != '\0')
        text.remove_prefix(1);
    // Digits as the window writes them: no leading zero but in "0" itself.
    if (text.empty() || !isDigit(text.front()) || (text.front() == '0' && text.size() > 1 && isDigit(text[1])))
        return notALevel;
    int magnitude = 0;
    while (!text.empty() && isDigit(text.front())) {
        // Clamping keeps a long digit run from overflowing int, and any magnitude past the scale
        // ends as OffTheScale anyway; "99999" reads as 1000.
        magnitude = std::min(Beyond, magnitude * 10 + (text.front() - '0'));
        text.remove_prefix(1);
    }
    bool whole = true;
    if (!text.empty() && text.front() == '.') {
        text.remove_prefix(1);
        // A point needs a digit after it, so "6." is no level.
        if (text.empty() || !isDigit(text.front()))
            return notALevel;
        for (; !text.empty() && isDigit(text.front()); text.remove_prefix(1))
            whole = whole && text.front() == '0';
    }
    if (!text.empty())
        return notALevel;
    if (!whole)
        return {std::nullopt, LevelTextFault::NotWhole};

    // A sign is the one the level has: "+" above 0 dB (as the printed scale has it), "-" below.
    if ((sign == '+' || sign == '-') && magnitude == 0)
        return notALevel;
    const int decibels = sign == '-' ? -magnitude : magnitude;
    // Position 52 (Off, -40 dB) is left out of the search, so "-40" is off the scale while "Off"
    // still names that position.
    for (int position = TopPosition; position < OffPosition; ++position) {
        if (levelDecibels(position) == decibels)
            return {position, LevelTextFault::None};
    }
    return {std::nullopt, LevelTextFault::OffTheScale};
}

std::optional<int> positionOfLevelText(std::string_view text) { return readLevelText(text).position; }

} // namespace protocol
