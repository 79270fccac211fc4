#pragma once

#include "osc/format/message.h"
#include "osc/format/requests.h"
#include "osc/format/unitselection.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// A packet's messages checked whole before anything of it is done: OSC takes a bundle as one.
namespace osc {

// A time tag further ahead than this is refused rather than held.
inline constexpr std::chrono::minutes LongestHold{10};
// At most this many reasons are given for one refused packet; the rest are counted in one more.
inline constexpr std::size_t MaxReasonsGiven = 4;

// A request of a packet that was taken, and when it is due: nullopt for at once
// ("immediately", or a time already past).
struct TimedRequest
{
    Request request;
    std::optional<std::chrono::system_clock::time_point> due;
};

struct CheckedPacket
{
    // Every message's request in the packet's order, when each can be taken; else none.
    std::vector<TimedRequest> requests;
    // How many of its messages cannot be taken: 0 when the packet is taken.
    std::size_t faulty = 0;
    // Why, readable, for the sender: a reason for each of the first MaxReasonsGiven such
    // messages, and one more that counts the others. When the packet holds more than one
    // message each says that nothing of it was applied.
    std::vector<std::string> reasons;

    bool ok() const { return faulty == 0; }
};

// The packet's messages (as decodePacket() gives them) as requests, all or none: each must make
// a request (parseRequest()), name at least one of the units when it names units, and be due
// no more than LongestHold after now. What a unit's live state decides (Local, not connected)
// is not a rule of the packet and is not checked here.
CheckedPacket checkPacket(const std::vector<Message> &messages, const std::vector<UnitAddress> &units,
                          std::chrono::system_clock::time_point now);

} // namespace osc
