#pragma once

#include "update/format/texts.h"

#include <string>
#include <string_view>

// The texts the operator is shown about the link, each written once: the window shows them,
// the companion program and the tests read them from here.
namespace protocol {

namespace message {

inline constexpr std::string_view PleaseConnect = "Please Connect";
inline constexpr std::string_view LocalRefusal = "Set Control to 'Remote' to adjust levels";
inline constexpr std::string_view LostConnection = "Lost connection to Remote\r\nPlease Re-connect";

} // namespace message

// The link as the status label shows it.
enum class LinkStatus {
    NotConnected,       // at start, and once a link is lost: "Not Connected"
    Connecting,         // during the connect wait
    Connected,          // the connect found the link up
    ConnectFailed,      // the connect found it down: "Not connected"
    SendingData,        // an update was handed to the link (the transfer's caption)
    NotConnectedToHost, // an update could not be sent: no link (the transfer's caption)
};
std::string_view linkStatusCaption(LinkStatus status);
LinkStatus linkStatus(updatefile::TransferStatus status);

inline constexpr int Channels = 6;
// The channel's name as its fader is captioned: channel 1 to 5 "Input1" .. "Input5", 6 "Output".
std::string_view channelName(int channel);

} // namespace protocol
