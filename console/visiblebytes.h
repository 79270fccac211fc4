#pragma once

#include <QByteArray>
#include <QString>

namespace console {

// Bytes as a log shows them, in double quotes: CR and LF as \r and \n, other control
// characters and bytes above 126 as \xHH, so that every byte on the wire can be read back.
QString visibleBytes(const QByteArray &bytes);

} // namespace console
