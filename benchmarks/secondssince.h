#pragma once

#include <chrono>

// Seconds on the steady clock from `start` until now.
inline double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
