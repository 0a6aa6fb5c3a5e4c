/*
 * Turns a system_clock time into local-time text. localFields breaks the seconds into local
 * calendar fields through the platform's reentrant call. localTimestamp formats those fields
 * plainly, while isoTimestamp appends a UTC offset. It finds that offset by reading the local
 * fields as if they were UTC and subtracting the true epoch seconds.
 */
#include "cli/timestamp.h"

#include <cstdio>
#include <cstdlib>

namespace velmor::cli {

namespace {

std::tm localFields(std::time_t seconds) {
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    return local;
}

// The seconds from the epoch to the moment whose UTC fields are `fields`' own.
long long asUtcSeconds(const std::tm& fields) {
    using namespace std::chrono;
    // Counts days since the epoch with chrono's calendar types and adds the time of day. For
    // example, local 02:00 when UTC is 00:00 gives 7200 more seconds than the real time, so the
    // offset is +7200.
    const sys_days day = year{fields.tm_year + 1900} / (fields.tm_mon + 1) / fields.tm_mday;
    return day.time_since_epoch().count() * 86400LL + fields.tm_hour * 3600LL +
           fields.tm_min * 60LL + fields.tm_sec;
}

} // namespace

std::string localTimestamp(std::chrono::system_clock::time_point when) {
    const std::tm local = localFields(std::chrono::system_clock::to_time_t(when));
    char text[32] = {};
    // strftime gives 0 when the text does not fit in 32 bytes, and the result is then an empty
    // string.
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return std::string(text, length);
}

std::string isoTimestamp(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    const std::tm local = localFields(seconds);
    // strftime's %z is no offset on every C library, so it is worked out from the fields.
    return isoTimestampText(local, static_cast<long>(asUtcSeconds(local) - seconds));
}

std::string isoTimestampText(const std::tm& local, long offsetSeconds) {
    char text[40] = {};
    std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    // The offset is split into hours and minutes from its absolute value. For example, -19800
    // seconds is 330 minutes, which gives "-05:30". A zero offset gives "+00:00", and the hours
    // are kept to two digits.
    const long minutes = std::labs(offsetSeconds) / 60;
    length += static_cast<std::size_t>(std::snprintf(text + length, sizeof text - length,
                                                     "%c%02ld:%02ld", offsetSeconds < 0 ? '-' : '+',
                                                     minutes / 60 % 100, minutes % 60));
    return std::string(text, length);
}

} // namespace velmor::cli
