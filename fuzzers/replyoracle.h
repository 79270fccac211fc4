#pragma once

#include <array>
#include <optional>
#include <string>

// The receive assembly's table written out a second time, row by row as the unit's replies
// are defined, for the fuzzer to hold the real assembly against.
namespace replyoracle {

enum class Kind { None, Acknowledgement, ModeReport, StateDump };

struct Expected
{
    int row = 0;
    Kind kind = Kind::None;
    std::string shown;
    std::string buffer;
    bool remote = false;                            // mode reports and state dumps
    std::array<std::optional<int>, 6> positions{}; // state dumps; none outside 0..52
};

Expected assemble(const std::string &buffer, const std::string &chunk);

} // namespace replyoracle
