#pragma once

#include <string_view>

namespace updatefile {

// A header line names the update's source only with this beginning; only then does the unit
// get it as the header frame.
inline constexpr std::string_view SourceMark = "VEK Systems Vexlo2 ";

struct HeaderVerdict
{
    bool valid = false;
    bool replacesHeaderLine = false;
};

// Valid: exactly 26 characters beginning with "VEK" (case-sensitive).
HeaderVerdict testHeaderLine(std::string_view line);

} // namespace updatefile
