#pragma once

#include <string_view>

// The words of the service's OSC address space, each written once.
namespace osc::address {

inline constexpr std::string_view Root = "/klv640";
inline constexpr std::string_view Error = "/klv640/error";
// The mode travels as protocol::modeName writes it.

} // namespace osc::address
