/*
 * Gives an argument's OSC type tag. The three types the address space takes have fixed tags; any
 * other keeps the tag it arrived with.
 */
#include "osc/format/message.h"

namespace osc {

char typeTag(const Argument &argument)
{
    if (std::holds_alternative<std::int32_t>(argument))
        return 'i';
    if (std::holds_alternative<float>(argument))
        return 'f';
    if (std::holds_alternative<std::string>(argument))
        return 's';
    return std::get<OtherArgument>(argument).type;
}

} // namespace osc
