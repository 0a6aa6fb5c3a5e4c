// Whole-process start-up of rbfind, for the benchmark's second table.
#pragma once

#include <string>

namespace velmor::bench {

// Prints, for `rbfind --version` and for `rbfind --first` against rbsim with one
// instrument on loopback (in a network namespace of its own), the median, the fastest
// and the slowest of 20 runs, each from the spawn to the exit. Only the rows whose label
// contains `only`.
void printStartupRows(const std::string& only);

} // namespace velmor::bench
