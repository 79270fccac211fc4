#pragma once

// This process's resident memory as the kernel counts it, in MiB (0 when it cannot be read).
namespace residentmemory {

double nowMiB();
// The largest resident set since the process started or since the last restartPeak().
double peakMiB();
// Starts the peak afresh from the present resident set; false if the kernel would not.
bool restartPeak();

} // namespace residentmemory
