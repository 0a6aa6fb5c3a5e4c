// Searching until a device turns up, with a search that moves a fake clock on by the
// time each search would take.
#include "finder/search_until_first.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/records.h"

namespace velmor {
namespace {

using Clock = std::chrono::steady_clock;

// A fake search whose clock moves only when it is searched: each call records the timeout it was
// given and advances now by that many milliseconds, so the time searchUntilFirst sees is exactly
// the sum of the timeouts it has asked for.
class ClockedSearch : public DeviceSearch {
public:
    explicit ClockedSearch(int deviceInSearch) : deviceIn(deviceInSearch) {}

    using DeviceSearch::search;
    SearchResult search(const SearchOptions& options, std::stop_token,
                        const StopWhen& stopWhen) override {
        rounds.push_back(options.timeoutMs);
        // Turns false for good once any call gets an empty stop condition, which lets the test
        // check that every round received one.
        stopWhenSet = stopWhenSet && static_cast<bool>(stopWhen);
        now += std::chrono::milliseconds(options.timeoutMs);
        SearchResult result;
        if (deviceIn >= 0) { // a negative number: no request could be sent
            // The id carries the round number, e.g. host-2 in the second call, so the test can
            // tell which round's result came back.
            result.requestId = "host-" + std::to_string(rounds.size());
        }
        // With deviceIn 0 this never matches, since rounds already holds at least one entry here;
        // with 2 the device turns up in the second call only.
        if (static_cast<int>(rounds.size()) == deviceIn) {
            result.servers = {testing::server("", {testing::device("")})};
        }
        return result;
    }

    Clock::time_point now{};
    std::vector<std::int64_t> rounds;
    bool stopWhenSet = true;

private:
    int deviceIn;
};

struct UntilFirstCase {
    const char* name;
    std::int64_t timeoutMs;
    int deviceInSearch; // 0: never; -1: every search fails
    std::vector<std::int64_t> rounds;
};

class UntilFirst : public ::testing::TestWithParam<UntilFirstCase> {};

TEST_P(UntilFirst, AsksAgainEveryTwoSecondsUntilADeviceOrTheTimeout) {
    const UntilFirstCase& c = GetParam();
    ClockedSearch search(c.deviceInSearch);
    SearchOptions settings;
    settings.timeoutMs = c.timeoutMs;
    const SearchResult result = searchUntilFirst(search, settings, SelectionMode::window, {},
                                                 [&search] { return search.now; });
    EXPECT_EQ(search.rounds, c.rounds);
    EXPECT_TRUE(search.stopWhenSet);
    if (c.deviceInSearch >= 0) {
        EXPECT_EQ(result.requestId, "host-" + std::to_string(c.rounds.size())); // the last one's
    }
}

// Each round lasts at most 2000 ms: a 5000 ms timeout gives 2000, 2000 and the remaining 1000,
// while a zero timeout still searches once with 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, UntilFirst,
    ::testing::Values(UntilFirstCase{"NothingWithinFiveSeconds", 5000, 0, {2000, 2000, 1000}},
                      UntilFirstCase{"FoundInTheSecondSearch", 60000, 2, {2000, 2000}},
                      UntilFirstCase{"FoundInTheFirst", 60000, 1, {2000}},
                      UntilFirstCase{"ZeroTimeoutSearchesOnce", 0, 0, {0}},
                      UntilFirstCase{"ExactlyOneRound", 2000, 0, {2000}},
                      UntilFirstCase{"AFailedSearchEndsIt", 60000, -1, {2000}}),
    [](const auto& param) { return std::string(param.param.name); });

} // namespace
} // namespace velmor
