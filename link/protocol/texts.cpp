#include "link/protocol/texts.h"

#include <array>

namespace protocol {

std::string message::recordUnsendable(int fileLine)
{
    return "Record on line " + std::to_string(fileLine) + " cannot be sent\rPlease download again";
}

std::string_view linkStatusCaption(LinkStatus status)
{
    switch (status) {
    case LinkStatus::NotConnected: return "Not Connected";
    case LinkStatus::Connecting: return "Connecting";
    case LinkStatus::Connected: return "Connected";
    case LinkStatus::ConnectFailed: return "Not connected";
    case LinkStatus::SendingData: return "Sending Data";
    case LinkStatus::NotConnectedToHost: return "Not connected to host";
    }
    return {};
}

std::string_view channelName(int channel)
{
    static constexpr std::array<std::string_view, Channels> Names = {"Input1", "Input2", "Input3",
                                                                     "Input4", "Input5", "Output"};
    if (channel < 1 || channel > Channels)
        return {};
    return Names[static_cast<std::size_t>(channel - 1)];
}

} // namespace protocol
