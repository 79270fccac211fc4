#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

// Each iteration runs the program once as a whole process and takes its time from exec to exit
// as the iteration's; the counter peak_MiB is the largest resident set it reached, on average.
// A run that does not end cleanly (exit status 0), or after which `checkRun` names a fault,
// ends the benchmark with an error.
using RunCheck = std::function<const char *()>;
void timeChildRuns(benchmark::State &state, const std::string &program, const std::vector<std::string> &arguments = {},
                   const RunCheck &checkRun = {});
