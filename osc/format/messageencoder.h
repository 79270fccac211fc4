#pragma once

#include "osc/format/message.h"

#include <string>
#include <string_view>
#include <vector>

namespace osc {

// The message as an OSC packet, serialised by liblo. A string argument ends at its first
// zero byte, as OSC strings do.
std::string encodeMessage(std::string_view address, const std::vector<Value> &values);

} // namespace osc
