// The benchmark's burst rows: instruments that all answer one request at once, each with
// a datagram of its own, searched many times over, and the reading speed of one thread.
#pragma once

#include <string>

namespace velmor::bench {

// Prints the burst table and the reading table; only rows whose label contains `only`.
void printBurstRows(const std::string& only);

} // namespace velmor::bench
