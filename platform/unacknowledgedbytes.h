#pragma once

#include <QtGlobal>

#include <optional>

// Bytes of a connected TCP socket that the system has taken for sending but the peer has not
// yet acknowledged. Only some systems tell (Linux does); elsewhere nullopt.
std::optional<qint64> unacknowledgedBytes(qintptr socketDescriptor);

// Whether unacknowledgedBytes() can ever answer on this system.
bool systemCountsUnacknowledgedBytes();
