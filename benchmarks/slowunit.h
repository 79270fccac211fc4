#pragma once

#include "benchmarks/simunitprocess.h"

#include <QStringList>

#include <string>

// A simulated unit with an embedded unit's pace: 64 KiB a second through a small receive
// buffer. The figures that send it a maximal update share these settings.
namespace slowunit {

inline constexpr int BytesPerSecond = 64 * 1024;
inline constexpr int ReceiveBuffer = 4 * 1024;

// The sim's switches for such a unit.
QStringList switches();
// The unit's account of its last update says that every record of the maximal file arrived.
bool arrivedWhole(const SimUnitProcess &unit);
// The frames of the maximal file, end-of-file record last, as a controller sends them to the
// unit; empty if the file does not import.
std::string maximalFrames();

} // namespace slowunit
