#include "osc/format/feedback.h"

#include "link/protocol/addressname.h"
#include "link/protocol/levelscale.h"
#include "osc/format/addresses.h"
#include "osc/format/levelvalues.h"
#include "osc/format/messageencoder.h"
#include "osc/format/unitselection.h"

namespace osc {

namespace {

std::string unitAddress(std::string_view unitName, std::string_view rest)
{
    return std::string(address::Root) + "/" + protocol::addressName(unitName) + "/" + std::string(rest);
}

} // namespace

std::string levelFeedback(std::string_view unitName, int channel, int position)
{
    return encodeMessage(unitAddress(unitName, "level/" + std::to_string(channel)),
                         {std::int32_t{position}, fractionOfPosition(position), protocol::levelText(position)});
}

std::string modeFeedback(std::string_view unitName, protocol::Mode mode)
{
    return encodeMessage(unitAddress(unitName, "mode"),
                         {std::string(protocol::modeName(mode))});
}

std::string linkFeedback(std::string_view unitName, bool connected)
{
    return encodeMessage(unitAddress(unitName, "link"), {std::string(connected ? "connected" : "not connected")});
}

std::string errorReply(std::string_view reason)
{
    return encodeMessage(address::Error, {std::string(reason)});
}

} // namespace osc
