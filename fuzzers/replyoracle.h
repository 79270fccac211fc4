#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

// Both ways of reading the unit's replies written out a second time, for the fuzzer to hold the
// real ones against: the window's table row by row as the unit's replies are defined, and the
// byte stream's rules as one scan over everything received so far.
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

// The window's table: one chunk onto the receive buffer.
Expected assemble(const std::string &buffer, const std::string &chunk);

struct Stream
{
    std::vector<Expected> replies; // row 0, kind and what it says; shown and buffer empty
    std::string kept;
    std::string skipped;
};

// The byte stream's rules: every byte received so far, in one piece.
Stream scan(const std::string &received);

} // namespace replyoracle
