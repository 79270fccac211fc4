#include "link/protocol/commands.h"

namespace protocol {

std::string dumpCommand() { return "dump\r\n"; }

} // namespace protocol
