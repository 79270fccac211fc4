/*
 * Serialises one outgoing message through liblo, adding each value with the liblo call that
 * matches its type.
 */
#include "osc/format/messageencoder.h"

#include "osc/format/liblomessage.h"

namespace osc {

std::string encodeMessage(std::string_view address, const std::vector<Value> &values)
{
    const LibloMessage message(lo_message_new());
    for (const Value &value : values) {
        if (const auto *number = std::get_if<std::int32_t>(&value))
            lo_message_add_int32(message.get(), *number);
        else if (const auto *fraction = std::get_if<float>(&value))
            lo_message_add_float(message.get(), *fraction);
        else
            lo_message_add_string(message.get(), std::get<std::string>(value).c_str());
    }
    const std::string path(address);
    // liblo is asked for the serialised length first, so the string is sized exactly before
    // lo_message_serialise writes into its buffer. The length is already known, so no size is
    // asked back.
    std::string packet(lo_message_length(message.get(), path.c_str()), '\0');
    lo_message_serialise(message.get(), path.c_str(), packet.data(), nullptr);
    return packet;
}

} // namespace osc
