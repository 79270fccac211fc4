#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Both stream framings written out a second time, for the fuzzer to hold the decoders
// against: each reads a whole stream at once, where the decoders take it in chunks.
namespace oscframingoracle {

// A packet, or a fault: 'O' over the limit, 'E' a bad escape, 'L' a bad length.
struct Item
{
    char fault = 0;
    std::string packet;

    friend bool operator==(const Item &, const Item &) = default;
};

// SLIP: the stream cut at every END, each piece unescaped; the piece after the last END has
// not ended, so it yields a fault found in it but no packet.
std::vector<Item> slip(std::string_view stream, std::size_t limit);

// Length prefixes read from the start until one is bad or the bytes run out.
std::vector<Item> length(std::string_view stream, std::size_t limit);

} // namespace oscframingoracle
