#pragma once

#include <chrono>

// How a unit is kept live by a program that runs unattended.
struct LinkKeeping
{
    // The longest the unit may take to connect, to acknowledge or to send its state.
    std::chrono::milliseconds timeout{2000};
    // How often the unit is asked for its state, so that a change made at the unit shows.
    std::chrono::milliseconds poll{5000};
    // The wait before the first reconnect, doubled each time up to the longest, with jitter.
    std::chrono::milliseconds firstRetry{1000};
    std::chrono::milliseconds longestRetry{30000};
};
