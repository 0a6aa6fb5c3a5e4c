/*
 * Checks how devices are picked from server answers and turned into list rows. It covers
 * selectDevices in its window and all modes, with anyDeviceSelected agreeing with it, and
 * uniqueBySerial. It also covers the row text made of type, serial and address, and the order of
 * rows ignoring case. That order is checked on the bytes and on their widened UTF-16 form, so both
 * forms of compareRowTexts must agree.
 */
#include <list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "finder/device_rows.h"
#include "finder/device_selection.h"
#include "support/records.h"

namespace velmor {
namespace {

using testing::device;
using testing::server;

struct SelectionCase {
    std::string name;
    std::list<ServerInfo> servers;
    std::vector<std::string> window; // selected by the window's filter
    std::vector<std::string> all;    // selected with --all
};

// Makes gtest name a parameter by its case name alone.
void PrintTo(const SelectionCase& c, std::ostream* out) {
    *out << c.name;
}

class Selection : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(Selection, SelectsAsTheWindowAndAsAll) {
    const SelectionCase& c = GetParam();
    const auto window = selectDevices(c.servers, SelectionMode::window);
    EXPECT_EQ(testing::serialsAtAddresses(window), c.window);
    EXPECT_EQ(anyDeviceSelected(c.servers, SelectionMode::window), !c.window.empty());
    const auto all = selectDevices(c.servers, SelectionMode::all);
    EXPECT_EQ(testing::serialsAtAddresses(all), c.all);
    EXPECT_EQ(anyDeviceSelected(c.servers, SelectionMode::all), !c.all.empty());
}

// Window mode takes a server only when its type is "dataserver" in any letter case. A server
// without uid gives its single device, or, when it has several, only those with an empty serial. A
// server with a uid gives the devices whose serial its uid contains ignoring case, and an empty
// serial always matches. Of the six types in OnlyTheRbFamily only "RB" passes, so the type test is
// exact and case-sensitive. Each device is paired with its server's first address, or none, and
// repeats stay.
INSTANTIATE_TEST_SUITE_P(
    Cases, Selection,
    ::testing::Values(
        SelectionCase{"ServerTypeInAnyCase",
                      {server("", {device("A")}).type("DataServer"),
                       server("", {device("B")}).type("DATASERVER")},
                      {"A@10.0.0.5", "B@10.0.0.5"},
                      {"A@10.0.0.5", "B@10.0.0.5"}},
        SelectionCase{"OtherServerTypesIgnored",
                      {server("", {device("A")}).type("data server"),
                       server("", {device("B")}).type("dataserver2"),
                       server("", {device("C")}).type("")},
                      {},
                      {"A@10.0.0.5", "B@10.0.0.5", "C@10.0.0.5"}},
        SelectionCase{"NoUidOneDeviceWhateverItsSerial",
                      {server("", {device("anything")})},
                      {"anything@10.0.0.5"},
                      {"anything@10.0.0.5"}},
        SelectionCase{"NoUidTwoDevicesOnlyTheEmptySerial",
                      {server("", {device("A"), device(""), device("B")})},
                      {"@10.0.0.5"},
                      {"A@10.0.0.5", "@10.0.0.5", "B@10.0.0.5"}},
        SelectionCase{"UidContainsSerialIgnoringCase",
                      {server("dataserver-rb0001", {device("RB0001"), device("RB0002")}),
                       server("LAB-RB7", {device("rb7"), device("")})},
                      {"RB0001@10.0.0.5", "rb7@10.0.0.5", "@10.0.0.5"},
                      {"RB0001@10.0.0.5", "RB0002@10.0.0.5", "rb7@10.0.0.5", "@10.0.0.5"}},
        SelectionCase{"UidButNoDeviceClaimedWithOneDevice",
                      {server("other", {device("RB1")})},
                      {},
                      {"RB1@10.0.0.5"}},
        SelectionCase{
            "OnlyTheRbFamily",
            {server("s1 s2 s3 s4 s5 s6", {device("s1").type("QD4"), device("s2").type("SIMDEV-RB"),
                                          device("s3").type("rblk"), device("s4").type("RB"),
                                          device("s5").type(" RBLK"), device("s6").type("")})},
            {"s4@10.0.0.5"},
            {"s1@10.0.0.5", "s2@10.0.0.5", "s3@10.0.0.5", "s4@10.0.0.5", "s5@10.0.0.5",
             "s6@10.0.0.5"}},
        SelectionCase{
            "AddressIsTheServersFirstNotTheDevicesOwn",
            {server("", {device("A").address("192.168.9.9")}).addresses({"10.1.1.1", "10.2.2.2"}),
             server("", {device("B").address("192.168.9.9")}).addresses({})},
            {"A@10.1.1.1", "B@"},
            {"A@10.1.1.1", "B@"}},
        SelectionCase{"RepeatsKeptInServerOrder",
                      {server("", {device("A")}).address("127.0.0.1"),
                       server("", {device("A")}).address("10.0.0.9")},
                      {"A@127.0.0.1", "A@10.0.0.9"},
                      {"A@127.0.0.1", "A@10.0.0.9"}},
        SelectionCase{"NoServers", {}, {}, {}}),
    [](const auto& param) { return param.param.name; });

// Keeps the first device of each byte-equal serial: "a" differs from "A", and the second empty
// serial is dropped.
TEST(UniqueBySerial, FirstOccurrenceWinsAndCaseCounts) {
    const auto unique = uniqueBySerial({device("A").address("1"), device("a").address("2"),
                                        device("A").address("3"), device("").address("4"),
                                        device("").address("5")});
    EXPECT_EQ(testing::serialsAtAddresses(unique), (std::vector<std::string>{"A@1", "a@2", "@4"}));
}

// Rows read "type - serial - address". The sort ignores case and is stable, so "RB - x" stays
// ahead of "rb - X" as inserted. "RBLK - a - 1" and "rblk - A - 2" are settled by their addresses.
TEST(RowOrder, SortedIgnoringCaseWithTiesInInsertionOrder) {
    const auto rows = sortedRowTexts({
        device("b").address("1"), device("A").type("rblk").address("2"), device("a").address("1"),
        device("\xc3\xa9").address("1"), // non-ASCII bytes sort after the letters
        device("Z").address("1"), device("x").type("RB").address("1"),
        device("X").type("rb").address("1"), // equal to the previous row ignoring case
    });
    EXPECT_EQ(rows,
              (std::vector<std::string>{"RB - x - 1", "rb - X - 1", "RBLK - a - 1", "rblk - A - 2",
                                        "RBLK - b - 1", "RBLK - Z - 1", "RBLK - \xc3\xa9 - 1"}));
}

struct RowTextCase {
    std::string type, serial, address;
    std::string row;
};

// Each field is taken up to its first NUL byte, so "AB\0CD" gives "AB". A field holding only a NUL
// leaves nothing between the separators.
TEST(RowText, EachFieldEndsAtItsFirstNul) {
    using namespace std::string_literals;
    for (const RowTextCase& c : std::vector<RowTextCase>{
             {"RBLK", "AB\0CD"s, "10.0.0.1", "RBLK - AB - 10.0.0.1"},
             {"RB\0LK"s, "A", "10.0.0.1\0:80"s, "RB - A - 10.0.0.1"},
             {"RBLK", "\0"s, "", "RBLK -  - "},
             {"RBLK", "RB\xc3\xa9", "10.0.0.1", "RBLK - RB\xc3\xa9 - 10.0.0.1"},
         }) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(deviceRowText(device(c.serial).type(c.type).address(c.address)), c.row);
    }
}

// A record's bytes as the window widens them: each to its value read as signed 8 bits.
std::u16string widened(std::string_view text) {
    // Each byte is sign-extended. 0xC3 is -61 as a signed char and becomes 0xFFC3, while ASCII
    // bytes keep their values.
    std::u16string wide;
    for (const char byte : text) {
        wide.push_back(
            static_cast<char16_t>(static_cast<std::int16_t>(static_cast<signed char>(byte))));
    }
    return wide;
}

struct OrderCase {
    std::string left, right;
    int order; // of left against right: -1, 0 or 1
};

// The order of a Windows sorted list box (tests/windows checks it against a real one),
// and beyond ASCII our own rule.
TEST(RowOrder, ComparesAsASortedListBoxInBothForms) {
    using namespace std::string_literals;
    // With the skipped characters passed over, "RB-a" against "RB1" compares "a" with "1", and
    // letters come after digits. Ties are then settled by the skipped characters. Fewer of them
    // sorts first, so RB1 comes before RB-1 and RB-1 before RB--1. A later one sorts before an
    // earlier one, so RB1- comes before RB-1. A control character or NUL sorts before an
    // apostrophe, and an apostrophe before a hyphen.
    const std::vector<OrderCase> cases{
        {"RB1", "rb1", 0},
        {"RB1", "RB10", -1},
        // Space, punctuation, symbols, digits, letters.
        {"RB 1", "RB.1", -1},
        {"RB_1", "RB1", -1},
        {"RB_1", "RBa", -1},
        {"RB~1", "RB+1", -1},
        {"RB+", "RB9", -1},
        {"RBLK - RB_1 - 10.0.0.2", "RBLK - RB1 - 10.0.0.1", -1},
        // Hyphens, apostrophes and controls ("\001": octal) are passed over, then decide
        // the ties.
        {"RB-a", "RB1", 1},
        {"RB1", "RB-1", -1},
        {"RB1-", "RB-1", -1},
        {"RB-1", "RB--1", -1},
        {"RB'1", "RB-1", -1},
        {"RB\0011", "RB'1", -1},
        {"RB-1", "RB\0001"s, 1},
        {"RB\xc3\xa9", "RBZ", 1},
        {"\xc3\xa8", "\xc3\xa9", -1},
    };
    // Reduces a weak_ordering to -1, 0 or 1 to match the table.
    const auto sign = [](std::weak_ordering order) {
        return order < 0 ? -1 : order > 0 ? 1 : 0;
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE("\"" + c.left + "\" against \"" + c.right + "\"");
        EXPECT_EQ(sign(compareRowTexts(c.left, c.right)), c.order);
        // Swapping the pair must flip the sign.
        EXPECT_EQ(sign(compareRowTexts(c.right, c.left)), -c.order);
        // The widened form must order exactly as the bytes do, including beyond ASCII.
        EXPECT_EQ(sign(compareRowTexts(widened(c.left), widened(c.right))), c.order);
    }
}

} // namespace
} // namespace velmor
