#pragma once

#include <chrono>

// Proves that nothing a running timer would do has happened: lets every timer of this thread
// that falls due within `span` from now fire, by waiting for a precise timer of the test's own
// due `span` from now. Qt fires a thread's timers in the order they fall due, so once this one
// has fired, so has every one due before it (give a coarse timer's 5% of slack in `span`).
// False if the test's own timer did not fire within the span and a generous margin.
bool letTimersFallDue(std::chrono::milliseconds span);
