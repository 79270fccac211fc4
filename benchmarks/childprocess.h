#pragma once

#include <string>
#include <vector>

// One run of a program, from its start until it has ended, timed from outside.
struct ChildRun
{
    bool ok = false;
    double seconds = 0;
    // The largest resident set the program reached, in kibibytes.
    long peakKiB = 0;
};

// Runs the program once as a whole process, with its output discarded, through the small
// launcher that times it from exec to exit.
ChildRun runChild(const std::string &program, const std::vector<std::string> &arguments = {});
