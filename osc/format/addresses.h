#pragma once

#include <string_view>

// The words of the service's OSC address space, each written once.
namespace osc::address {

inline constexpr std::string_view Root = "/klv640";
inline constexpr std::string_view Error = "/klv640/error";
// The mode as the mode address carries it.
inline constexpr std::string_view Remote = "remote";
inline constexpr std::string_view Local = "local";

} // namespace osc::address
