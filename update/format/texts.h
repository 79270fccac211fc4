#pragma once

#include <string>
#include <string_view>

// The texts the operator is shown about an update file, each written once: the window shows
// them, the companion program quotes them, the tests read them from here.
namespace updatefile {

namespace message {

inline constexpr std::string_view NoSuchName = "No such Name";
inline constexpr std::string_view NotAValidUpdate = "Not a valid Vexlo update";
inline constexpr std::string_view FileNotGood = "Oh dear, file not good";
// The checksum message ends in the value the line's checksum pair should have decoded to.
std::string checksumError(int expectedChecksum);

} // namespace message

// Captions of the import status: the transfer sends only what an import that showed
// Imported left.
namespace status {

inline constexpr std::string_view None = "Status";
inline constexpr std::string_view Imported = "Update imported ok";

} // namespace status

} // namespace updatefile
