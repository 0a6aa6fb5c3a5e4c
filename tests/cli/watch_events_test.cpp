// What rbfind --watch prints for people, driven by a scripted search instead of the
// network and the clock.
#include <chrono>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/timestamp.h"
#include "support/records.h"
#include "watch_fakes.h"

namespace velmor::cli {
namespace {

using velmor::testing::listingServer;

TEST(WatchEvents, MissesKeepADeviceThroughOneMissedSearchAndRemoveItAfterTwo) {
    // Text output with misses set to 2, so a device is dropped only on the second search in a row
    // that lacks it.
    Watcher watcher(false, 2);
    watcher.search.answer({listingServer("10.0.0.7", {"RB0007"})});
    watcher.search.answer({});
    watcher.search.answer({listingServer("10.0.0.7", {"RB0007"})});
    watcher.search.answer({});
    watcher.search.answer({});

    const std::string at = localTimestamp(watchMoment);
    EXPECT_EQ(watcher.searchOnce(), (std::vector<std::string>{at + " device RB0007 added"}));
    // The second search misses RB0007 once and the third finds it again, so the fourth, one miss
    // after that, prints nothing; only the fifth, the second miss in a row, removes it.
    EXPECT_EQ(watcher.searchOnce(), std::vector<std::string>{});
    EXPECT_EQ(watcher.searchOnce(), std::vector<std::string>{});
    EXPECT_EQ(watcher.searchOnce(), std::vector<std::string>{});
    EXPECT_EQ(watcher.searchOnce(),
              (std::vector<std::string>{at + " device to be removed: RB0007"}));
}

TEST(WatchEvents, TextLinesAreAsBeforeAndFailuresGoToTheErrors) {
    Watcher watcher(false);
    // The literal is split so that the 7 is not read as a third hex digit of the \x1b escape.
    watcher.search.answer({listingServer("10.0.0.7", {"RB\x1b"
                                                      "7",
                                                      "RB0008"})});
    // sendNothing scripts an empty result, which the report turns into the error line below rather
    // than a miss.
    watcher.search.sendNothing();
    watcher.search.cancel();
    // The cancelled and failed searches count as no miss, so with misses at 1 this search alone
    // drops the escaped device.
    watcher.search.answer({listingServer("10.0.0.7", {"RB0008"})});

    const std::string at = localTimestamp(watchMoment);
    // The escape byte is printed as the text \x1b, not raw.
    EXPECT_EQ(watcher.searchOnce(), (std::vector<std::string>{at + " device RB\\x1b7 added",
                                                              at + " device RB0008 added"}));
    EXPECT_EQ(watcher.searchOnce(), std::vector<std::string>{});
    EXPECT_EQ(watcher.errors.str(), at + " rbfind: search failed: no discovery request could "
                                         "be sent\n");
    // A cancelled search tells nothing about the devices, nor does a failed one.
    EXPECT_EQ(watcher.searchOnce(), std::vector<std::string>{});
    EXPECT_EQ(watcher.searchOnce(),
              (std::vector<std::string>{at + " device to be removed: RB\\x1b7"}));
}

TEST(WatchEvents, IsoTimeCarriesTheOffsetFromUtc) {
    std::tm local{};
    local.tm_year = 2024 - 1900;
    local.tm_mon = 4;
    local.tm_mday = 1;
    local.tm_hour = 14;
    local.tm_min = 3;
    local.tm_sec = 7;
    // 7200 seconds gives +02:00, and minus 12,600 seconds gives -03:30 below.
    EXPECT_EQ(isoTimestampText(local, 7200), "2024-05-01T14:03:07+02:00");
    EXPECT_EQ(isoTimestampText(local, 0), "2024-05-01T14:03:07+00:00");
    EXPECT_EQ(isoTimestampText(local, -(3 * 3600 + 30 * 60)), "2024-05-01T14:03:07-03:30");
    EXPECT_EQ(isoTimestampText(local, 13 * 3600 + 45 * 60), "2024-05-01T14:03:07+13:45");
    // The clock's own reading: the local fields agree with the text before the offset.
    const auto now = std::chrono::system_clock::now();
    const std::string iso = isoTimestamp(now);
    EXPECT_TRUE(std::regex_match(iso, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)")))
        << iso;
    std::string plain = localTimestamp(now);
    // Index 10 separates date and time in the local stamp; as 'T', the first 19 characters should
    // equal the ISO text.
    plain[10] = 'T';
    EXPECT_EQ(iso.substr(0, 19), plain);
}

} // namespace
} // namespace velmor::cli
