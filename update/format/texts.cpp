#include "update/format/texts.h"

namespace updatefile {

std::string message::checksumError(int expectedChecksum)
{
    return "  File checksum error\rPlease download again" + std::to_string(expectedChecksum);
}

} // namespace updatefile
