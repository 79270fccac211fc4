#pragma once

#include "sim/unit/controlmode.h"

#include <QByteArray>
#include <QString>

namespace sim {

// One command line from the controller, CR LF already taken off.
struct UnitCommand
{
    enum class Kind { Dump, Level, Mode, Malformed };

    Kind kind = Kind::Malformed;
    int channel = 0;  // Level: 1 to 6
    int position = 0; // Level: 0 to 52
    ControlMode mode = ControlMode::Local;
    QString problem; // Malformed: why the line was not taken

    // Strict on purpose: a controller that writes "m1=05" or "S=1" is wrong, and the unit says so.
    static UnitCommand parse(const QByteArray &line);
};

} // namespace sim
