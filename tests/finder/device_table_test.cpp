/*
 * Checks DeviceTable, which keeps one entry per serial across search passes. synchronise turns
 * each pass's selected devices into added and removed entries. Ids come from a counter that is
 * never wound back. An entry's listed state and its lookup by item data last between passes. Each
 * case runs its passes in order on a single table.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "finder/device_table.h"
#include "support/records.h"

namespace velmor {
namespace {

// One address unless a case is about the address a serial keeps.
testing::DeviceBuilder tableDevice(std::string serial, std::string address = "10.0.0.1") {
    return testing::device(std::move(serial)).address(std::move(address));
}

// "id:serial@address" of entries.
std::vector<std::string> summary(const std::vector<DeviceEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) {
        out.push_back(std::to_string(e.id) + ":" + e.serial + "@" + e.address);
    }
    return out;
}

// One pass holds the devices selected, the entries expected added and removed, and the table as it
// should be afterwards.
struct Pass {
    std::vector<DeviceInfo> selected;
    std::vector<std::string> added;
    std::vector<std::string> removed;
    std::vector<std::string> table; // after the pass
};

struct TableCase {
    std::string name;
    std::vector<Pass> passes;
};

void PrintTo(const TableCase& c, std::ostream* out) {
    *out << c.name;
}

class TableSync : public ::testing::TestWithParam<TableCase> {};

TEST_P(TableSync, PassesAddAndRemoveAsTheWindowDoes) {
    DeviceTable table;
    int number = 0;
    // The table lives outside the loop, so entries and ids carry from one pass to the next.
    for (const Pass& pass : GetParam().passes) {
        SCOPED_TRACE("pass " + std::to_string(++number));
        const DeviceTableChanges changes = table.synchronise(pass.selected);
        EXPECT_EQ(summary(changes.added), pass.added);
        EXPECT_EQ(summary(changes.removed), pass.removed);
        EXPECT_EQ(summary(table.entries()), pass.table);
        // Every entry kept after a pass must be marked seen.
        for (const DeviceEntry& entry : table.entries()) {
            EXPECT_TRUE(entry.seen);
        }
    }
}

// Ids start at 0, and a device that leaves and comes back gets 1, not its old 0. When a serial
// appears twice in one pass, the first wins. An entry found again keeps the address and type it
// was added with. Serials that differ only in letter case are separate entries. Removals come in
// table order, and a pass over an already empty table changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, TableSync,
    ::testing::Values(
        TableCase{"AddThenRemoveInTableOrder",
                  {{{tableDevice("A"), tableDevice("B"), tableDevice("C")},
                    {"0:A@10.0.0.1", "1:B@10.0.0.1", "2:C@10.0.0.1"},
                    {},
                    {"0:A@10.0.0.1", "1:B@10.0.0.1", "2:C@10.0.0.1"}},
                   {{tableDevice("B")}, {}, {"0:A@10.0.0.1", "2:C@10.0.0.1"}, {"1:B@10.0.0.1"}}}},
        TableCase{"ComebackGetsANewId",
                  {{{tableDevice("A")}, {"0:A@10.0.0.1"}, {}, {"0:A@10.0.0.1"}},
                   {{}, {}, {"0:A@10.0.0.1"}, {}},
                   {{tableDevice("A")}, {"1:A@10.0.0.1"}, {}, {"1:A@10.0.0.1"}}}},
        TableCase{"SameSerialTwiceInOnePassIsOneEntryFirstWins",
                  {{{tableDevice("A", "127.0.0.1"), tableDevice("A", "10.0.0.9")},
                    {"0:A@127.0.0.1"},
                    {},
                    {"0:A@127.0.0.1"}}}},
        TableCase{"FoundAgainKeepsItsOldAddressAndType",
                  {{{tableDevice("A", "10.0.0.1")}, {"0:A@10.0.0.1"}, {}, {"0:A@10.0.0.1"}},
                   {{tableDevice("A", "10.0.0.2").type("RBX"), tableDevice("B")},
                    {"1:B@10.0.0.1"},
                    {},
                    {"0:A@10.0.0.1", "1:B@10.0.0.1"}}}},
        TableCase{"SerialCaseCounts",
                  {{{tableDevice("rb1"), tableDevice("RB1")},
                    {"0:rb1@10.0.0.1", "1:RB1@10.0.0.1"},
                    {},
                    {"0:rb1@10.0.0.1", "1:RB1@10.0.0.1"}}}},
        TableCase{"EmptyResultRemovesEverything",
                  {{{tableDevice("B"), tableDevice("A")},
                    {"0:B@10.0.0.1", "1:A@10.0.0.1"},
                    {},
                    {"0:B@10.0.0.1", "1:A@10.0.0.1"}},
                   {{}, {}, {"0:B@10.0.0.1", "1:A@10.0.0.1"}, {}},
                   {{}, {}, {}, {}}}}),
    [](const auto& param) { return param.param.name; });

// markSelected returns only what it added, so the repeated Latin-1 serial is skipped and two
// entries come back.
TEST(DeviceTable, SerialsAreMatchedByteForByte) {
    DeviceTable table;
    // 0xE9 and 0xC3 0xA9 are "e acute" in Latin-1 and UTF-8: different serials.
    const auto added = table.markSelected(
        {tableDevice("RB\xE9"), tableDevice("RB\xC3\xA9"), tableDevice("RB\xE9")});
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[0].serial, "RB\xE9");
    EXPECT_EQ(added[1].serial, "RB\xC3\xA9");
    EXPECT_EQ(table.findByItemData(-1), nullptr);
    // Ids 0 and 1 exist here. If 1 << 32 were cut to 32 bits it would become 0 and find an entry.
    EXPECT_EQ(table.findByItemData(std::int64_t{1} << 32), nullptr); // not cut to 32 bits
}

// After two devices nextDeviceId is 2. markListed(1) clears isNew for B, and that lasts because
// the next pass keeps B's entry rather than adding it again.
TEST(DeviceTable, ListedStateAndLookupSurvivePasses) {
    DeviceTable table;
    table.synchronise({tableDevice("A"), tableDevice("B")});
    ASSERT_EQ(table.nextDeviceId(), 2);
    EXPECT_TRUE(table.findByItemData(1)->isNew);
    table.markListed(1);
    table.synchronise({tableDevice("B"), tableDevice("C")});
    ASSERT_NE(table.findByItemData(1), nullptr);
    EXPECT_FALSE(table.findByItemData(1)->isNew); // B keeps its row
    EXPECT_TRUE(table.findByItemData(2)->isNew);  // C has none yet
    EXPECT_EQ(table.findByItemData(0), nullptr);  // A is gone
}

} // namespace
} // namespace velmor
