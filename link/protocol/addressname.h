#pragma once

#include <string>
#include <string_view>

namespace protocol {

// A unit's name as it stands in OSC addresses, metrics labels and URLs: every character other
// than A-Z, a-z, 0-9, '-', '_' and '.' written as '_' ("Stage left" is "Stage_left"). The show
// name is UTF-8; a character outside ASCII is one '_' however many bytes it takes (a code point,
// so a letter with a combining accent gives two), and each byte that is not part of valid UTF-8
// is one '_'.
std::string addressName(std::string_view showName);

} // namespace protocol
