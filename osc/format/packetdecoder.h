#pragma once

#include "osc/format/message.h"

#include <string>
#include <string_view>
#include <vector>

namespace osc {

// Bundles inside bundles deeper than this are refused.
inline constexpr int MaxBundleDepth = 8;

struct DecodedPacket
{
    // The packet's messages in the order they stand, nested bundles flattened, each with the
    // time it is due. Empty when the packet is refused: a bundle is taken whole or not at all.
    std::vector<Message> messages;
    // Why the packet was refused, readable; empty when it was read.
    std::string error;

    bool ok() const { return error.empty(); }
};

// Reads one OSC packet (a message, or a bundle of messages and bundles) of at most
// MaxPacketSize bytes. Messages are read by liblo; a bundle's own frame ("#bundle", its time
// tag and the sizes of its elements) is read here, as liblo 0.31 reads bundles only inside
// its server. An empty bundle is read, with no messages.
DecodedPacket decodePacket(std::string_view packet);

} // namespace osc
