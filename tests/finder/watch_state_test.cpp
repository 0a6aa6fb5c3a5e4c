/*
 * Checks WatchState, which turns the devices selected in each search into the ones that appeared
 * and the ones that went. As the cases show, a device is added in the first search its serial is
 * seen in, and removed once it has been missing from as many searches in a row as the count given
 * at construction; being seen again restarts that count. A removal reports the record the device
 * was added with, in the order the devices first came, and a count below one behaves as one.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "finder/watch_state.h"
#include "support/records.h"

namespace velmor {
namespace {

using testing::device;

// One search as fed to update, with the devices expected as added and removed from it written as
// serial@address.
struct Search {
    std::vector<DeviceInfo> selected;
    std::vector<std::string> added;
    std::vector<std::string> removed;
};

struct WatchCase {
    std::string name;
    int misses;
    std::vector<Search> searches;
};

void PrintTo(const WatchCase& c, std::ostream* out) {
    *out << c.name;
}

class Watch : public ::testing::TestWithParam<WatchCase> {};

TEST_P(Watch, DevicesComeAtOnceAndGoAfterTheirMisses) {
    WatchState state(GetParam().misses);
    int number = 0;
    for (const Search& search : GetParam().searches) {
        SCOPED_TRACE("search " + std::to_string(++number));
        const WatchChanges changes = state.update(search.selected);
        EXPECT_EQ(testing::serialsAtAddresses(changes.added), search.added);
        EXPECT_EQ(testing::serialsAtAddresses(changes.removed), search.removed);
    }
}

const DeviceInfo a = device("A").address("10.0.0.1");
const DeviceInfo b = device("B").address("10.0.0.2");
// Same serial as a but another address, to show that devices are told apart by serial and keep
// their first record.
const DeviceInfo aElsewhere = device("A").address("10.0.0.9");

INSTANTIATE_TEST_SUITE_P(
    Cases, Watch,
    ::testing::Values(
        WatchCase{"OneMissRemovesAsTheWindowDoes",
                  1,
                  {{{a, b}, {"A@10.0.0.1", "B@10.0.0.2"}, {}},
                   {{b}, {}, {"A@10.0.0.1"}},
                   {{a, b}, {"A@10.0.0.1"}, {}}}},
        WatchCase{"TwoMissesKeepADeviceThroughOneMissedSearch",
                  2,
                  {{{a}, {"A@10.0.0.1"}, {}},
                   {{}, {}, {}},
                   {{a}, {}, {}}, // seen again: its misses start over
                   {{}, {}, {}},
                   {{}, {}, {"A@10.0.0.1"}},
                   {{}, {}, {}}}},
        WatchCase{"EachDeviceCountsItsOwnMisses",
                  3,
                  {{{a}, {"A@10.0.0.1"}, {}},
                   {{b}, {"B@10.0.0.2"}, {}},
                   {{b}, {}, {}},
                   {{}, {}, {"A@10.0.0.1"}},
                   {{}, {}, {}},
                   {{}, {}, {"B@10.0.0.2"}}}},
        WatchCase{"RemovedInTheOrderTheyCameWithTheRecordTheyCameWith",
                  1,
                  {{{b, a}, {"B@10.0.0.2", "A@10.0.0.1"}, {}},
                   {{aElsewhere, b}, {}, {}},
                   {{}, {}, {"B@10.0.0.2", "A@10.0.0.1"}}}},
        WatchCase{"TheFirstOfASerialCounts",
                  1,
                  {{{a, aElsewhere}, {"A@10.0.0.1"}, {}}, {{aElsewhere}, {}, {}}}},
        WatchCase{"BelowOneCountsAsOne", 0, {{{a}, {"A@10.0.0.1"}, {}}, {{}, {}, {"A@10.0.0.1"}}}}),
    [](const auto& param) { return param.param.name; });

// With misses 2, dropping the odd-numbered half removes nothing after one search and all 500 after
// the second, starting with RB1, the earliest of them to come.
TEST(WatchState, KeepsTrackOfManyDevicesAcrossRemovals) {
    WatchState state(2);
    std::vector<DeviceInfo> all;
    for (int i = 0; i < 1000; ++i) {
        all.push_back(device("RB" + std::to_string(i)));
    }
    EXPECT_EQ(state.update(all).added.size(), 1000U);
    const std::vector<DeviceInfo> even = [&] {
        std::vector<DeviceInfo> kept;
        for (std::size_t i = 0; i < all.size(); i += 2) {
            kept.push_back(all[i]);
        }
        return kept;
    }();
    EXPECT_TRUE(state.update(even).removed.empty());
    const WatchChanges second = state.update(even);
    ASSERT_EQ(second.removed.size(), 500U);
    EXPECT_EQ(second.removed.front().serial, "RB1");
    EXPECT_EQ(state.size(), 500U);
    // Those that stayed are still known by their serials after the removals.
    EXPECT_TRUE(state.update(even).added.empty());
    // Putting all 1000 back adds only the 500 that were removed.
    EXPECT_EQ(state.update(all).added.size(), 500U);
}

} // namespace
} // namespace velmor
