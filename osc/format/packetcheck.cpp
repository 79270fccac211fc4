/*
 * Checks a decoded packet's messages all or none. Each message is parsed into a request and tested
 * against the known units and the longest hold. Any fault refuses the whole packet, with a bounded
 * list of reasons. Requests dated in the future keep their due time; the rest run at once.
 */
#include "osc/format/packetcheck.h"

#include <variant>

namespace osc {

namespace {

// The reason a message cannot be taken, or nullopt when it can.
std::optional<std::string> faultOf(const Message &message, const Request &request, const std::vector<UnitAddress> &units,
                                   std::chrono::system_clock::time_point now)
{
    if (const auto *error = std::get_if<RequestError>(&request))
        return error->reason;
    if (const std::string *unit = unitOf(request); unit && unitsMatching(*unit, units).empty())
        return printableText(message.address) + ": no unit matches \"" + printableText(*unit) + "\"";
    // A time tag already past gives a negative difference and passes this test. Only a tag more
    // than LongestHold ahead, such as eleven minutes, is a fault.
    if (!message.time.isImmediate() && systemTime(message.time) - now > LongestHold)
        return printableText(message.address) + ": time tag more than "
               + std::to_string(LongestHold.count()) + " minutes ahead";
    return std::nullopt;
}

} // namespace

CheckedPacket checkPacket(const std::vector<Message> &messages, const std::vector<UnitAddress> &units,
                          std::chrono::system_clock::time_point now)
{
    CheckedPacket checked;
    const std::string whole = messages.size() > 1
                                  ? " (nothing of the bundle's " + std::to_string(messages.size()) + " messages was applied)"
                                  : std::string();
    for (const Message &message : messages) {
        Request request = parseRequest(message);
        if (const std::optional<std::string> fault = faultOf(message, request, units, now)) {
            // Every faulty message is counted, but only the first MaxReasonsGiven give a reason.
            // For example, 6 faults give 4 reasons, then one more saying "and 2 more".
            if (++checked.faulty <= MaxReasonsGiven)
                checked.reasons.push_back(*fault + whole);
            continue;
        }
        // After the first fault, later good messages are not collected, since nothing of the
        // packet will be taken; requests gathered before the fault are cleared at the end.
        if (checked.faulty > 0)
            continue;
        std::optional<std::chrono::system_clock::time_point> due;
        if (!message.time.isImmediate()) {
            if (const auto time = systemTime(message.time); time > now)
                due = time;
        }
        checked.requests.push_back({std::move(request), due});
    }
    if (checked.faulty > MaxReasonsGiven)
        checked.reasons.push_back("and " + std::to_string(checked.faulty - MaxReasonsGiven)
                                  + " more messages that cannot be taken" + whole);
    if (checked.faulty > 0)
        checked.requests.clear();
    return checked;
}

} // namespace osc
