#pragma once

#include "osc/format/timetag.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace osc {

// An argument of a type the address space never takes (int64, double, symbol, blob, true, ...),
// kept by its type tag so that a refusal can name it.
struct OtherArgument
{
    char type;
    friend bool operator==(const OtherArgument &, const OtherArgument &) = default;
};

// The argument types the address space takes: int32 'i', float32 'f', string 's'.
using Value = std::variant<std::int32_t, float, std::string>;
using Argument = std::variant<std::int32_t, float, std::string, OtherArgument>;

// One message as it arrived, alone or from a bundle.
struct Message
{
    std::string address;
    std::vector<Argument> arguments;
    // When to apply it: "immediately", or the latest time tag of the bundles around it.
    TimeTag time = Immediately;
};

// The argument's OSC type tag ('i', 'f', 's' or the other type's own).
char typeTag(const Argument &argument);

} // namespace osc
