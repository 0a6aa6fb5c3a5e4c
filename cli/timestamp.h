#pragma once

#include <chrono>
#include <ctime>
#include <string>

namespace velmor::cli {

// "2024-05-01 14:03:07" in local time, for the lines of rbfind --watch.
std::string localTimestamp(std::chrono::system_clock::time_point when);

// "2024-05-01T14:03:07+02:00": local time in ISO 8601 with its offset from UTC, for the
// events of rbfind --watch --json.
std::string isoTimestamp(std::chrono::system_clock::time_point when);

// The same from the local time's fields and its offset east of UTC in seconds.
std::string isoTimestampText(const std::tm& local, long offsetSeconds);

} // namespace velmor::cli
