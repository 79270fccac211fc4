/*
 * Gives each link status its status-label caption and names the six channels. The two update
 * states borrow the transfer's captions so those texts stay written once.
 */
#include "link/protocol/texts.h"

#include <array>

namespace protocol {

std::string_view linkStatusCaption(LinkStatus status)
{
    switch (status) {
    case LinkStatus::NotConnected: return "Not Connected";
    case LinkStatus::Connecting: return "Connecting";
    case LinkStatus::Connected: return "Connected";
    case LinkStatus::ConnectFailed: return "Not connected";
    case LinkStatus::SendingData: return updatefile::transferStatusCaption(updatefile::TransferStatus::SendingData);
    case LinkStatus::NotConnectedToHost:
        return updatefile::transferStatusCaption(updatefile::TransferStatus::NotConnectedToHost);
    }
    // Reached only by a value outside the enumerators; the caption is then empty.
    return {};
}

LinkStatus linkStatus(updatefile::TransferStatus status)
{
    switch (status) {
    case updatefile::TransferStatus::SendingData: return LinkStatus::SendingData;
    case updatefile::TransferStatus::NotConnectedToHost: return LinkStatus::NotConnectedToHost;
    }
    // Any transfer status other than the two mapped ones reads as not connected.
    return LinkStatus::NotConnected;
}

std::string_view channelName(int channel)
{
    static constexpr std::array<std::string_view, Channels> Names = {"Input1", "Input2", "Input3",
                                                                     "Input4", "Input5", "Output"};
    // Channels count from 1: channel 6 is index 5, "Output", while 0 or 7 gives an empty name.
    if (channel < 1 || channel > Channels)
        return {};
    return Names[static_cast<std::size_t>(channel - 1)];
}

} // namespace protocol
