/*
 * Builds the operator texts that carry a number and gives the caption for each transfer status.
 */
#include "update/format/texts.h"

namespace updatefile {

std::string message::checksumError(int expectedChecksum)
{
    return "  File checksum error\rPlease download again" + std::to_string(expectedChecksum);
}

std::string message::recordUnsendable(int fileLine)
{
    return "Record on line " + std::to_string(fileLine) + " cannot be sent\rPlease download again";
}

std::string_view transferStatusCaption(TransferStatus status)
{
    switch (status) {
    case TransferStatus::SendingData: return "Sending Data";
    case TransferStatus::NotConnectedToHost: return "Not connected to host";
    }
    // Reached only by a value outside the enum's two cases, which gets an empty caption.
    return {};
}

} // namespace updatefile
