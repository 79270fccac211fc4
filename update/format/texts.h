#pragma once

#include <string>
#include <string_view>

// The texts the operator is shown about an update file and its transfer, each written once: the
// window shows them, the companion program quotes them, the tests read them from here.
namespace updatefile {

namespace message {

inline constexpr std::string_view NoSuchName = "No such Name";
inline constexpr std::string_view NotAValidUpdate = "Not a valid Vexlo update";
inline constexpr std::string_view FileNotGood = "Oh dear, file not good";
// The checksum message ends in the value the line's checksum pair should have decoded to.
std::string checksumError(int expectedChecksum);
inline constexpr std::string_view PleaseImportFirst = "Please import file first";
inline constexpr std::string_view UpdateIncomplete = "Update not sent completely\rPlease Re-connect and send again";
// A record that cannot go out as its line carried it; `fileLine` counts the file's lines from 1.
std::string recordUnsendable(int fileLine);

} // namespace message

// Captions of the import status: the transfer sends only what an import that showed
// Imported left.
namespace status {

inline constexpr std::string_view None = "Status";
inline constexpr std::string_view Imported = "Update imported ok";

} // namespace status

// What a transfer has the link status show: the link's own status names them too.
enum class TransferStatus {
    SendingData,        // an update was handed to the link
    NotConnectedToHost, // an update could not be sent: no link
};
std::string_view transferStatusCaption(TransferStatus status);

} // namespace updatefile
