#pragma once

#include <string>

// The machine the figures are taken on, in one line: processor, how many, memory, load.
std::string machineDescription();
