#pragma once

namespace protocol {

// The unit's control mode: in Remote its levels are set from the controller, in Local not.
enum class Mode { Local, Remote };

} // namespace protocol
