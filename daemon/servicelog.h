#pragma once

#include <QString>

// The service's log: one line per event on standard error, as journald keeps it (no colour,
// no time of its own, control characters made visible so that a line stays one line).
namespace servicelog {

void line(const QString &text);

} // namespace servicelog
