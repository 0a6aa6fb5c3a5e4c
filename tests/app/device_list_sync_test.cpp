// The worker's pass against a fake search, list and log: passes in a row, each with what
// the search found, and the log and list rows it must leave.
#include "app/device_list_sync.h"

#include <algorithm>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell_fakes.h"
#include "support/records.h"

namespace velmor {
namespace {

using testing::FakeDeviceList;
using testing::FakeSearch;
using testing::LogWatch;
using testing::server;

// Rows show the server's address, never the one a device gives.
testing::DeviceBuilder rowDevice(std::string serial) {
    return testing::device(std::move(serial)).address("192.168.9.9");
}

struct PassStep {
    std::list<ServerInfo> servers;
    std::string log;               // what the pass writes, "\r\n" as "|"
    std::vector<std::string> rows; // "ROW TEXT=ITEM DATA" afterwards, in list order
    int failedAdds = 0;
    bool countFails = false;
    int addFailure = DeviceListControl::listError;
    std::uint64_t kernelDrops = 0; // answers the system dropped in this search
};

struct PassCase {
    std::string name;
    std::vector<PassStep> steps;
};

void PrintTo(const PassCase& c, std::ostream* out) {
    *out << c.name;
}

std::string readable(std::string text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "\r\n") == 0) {
            out += '|';
            ++i;
        } else if (text[i] == '\n') {
            out += '/';
        } else {
            out += text[i];
        }
    }
    return out;
}

class Pass : public ::testing::TestWithParam<PassCase> {};

TEST_P(Pass, KeepsTableListAndLogInStep) {
    FakeSearch search;
    FakeDeviceList list;
    ActionLog log;
    LogWatch pane(log);
    DeviceListSync sync(search, list, log);
    int number = 0;
    for (const PassStep& step : GetParam().steps) {
        SCOPED_TRACE("pass " + std::to_string(++number));
        search.add({step.servers, "", step.kernelDrops});
        list.failNextAdds(step.failedAdds, step.addFailure);
        list.failCounts(step.countFails);
        log.clear();
        sync.runPass({});
        EXPECT_EQ(readable(pane.text()), step.log);
        EXPECT_EQ(list.describe(), step.rows);
        // Every entry left was seen, and the listed ones have exactly one row.
        const DeviceTable table = sync.tableSnapshot();
        for (const DeviceEntry& entry : table.entries()) {
            EXPECT_EQ(entry.seen, 1);
        }
    }
}

const std::string searching = "Searching for devices ...|";

INSTANTIATE_TEST_SUITE_P(
    Cases, Pass,
    ::testing::Values(
        PassCase{"AddKeepRemoveAndComeBackWithANewId",
                 {{{server("RB2;RB1", {rowDevice("RB2"), rowDevice("RB1")}).address("10.0.0.2")},
                   searching + "device RB2 added/device RB1 added/devices in list: 2/",
                   {"RBLK - RB1 - 10.0.0.2=1", "RBLK - RB2 - 10.0.0.2=0"}},
                  {{server("RB2", {rowDevice("RB2")}).address("10.0.0.7")},
                   searching + "devices in list: 2/device to be removed: RB1/matching record 0/",
                   {"RBLK - RB2 - 10.0.0.2=0"}}, // found again: keeps its old address
                  {{server("RB2;RB1", {rowDevice("RB2"), rowDevice("RB1")}).address("10.0.0.2")},
                   searching + "device RB1 added/devices in list: 2/",
                   {"RBLK - RB1 - 10.0.0.2=2", "RBLK - RB2 - 10.0.0.2=0"}}}},
        // A search that lost answers cannot tell who is gone: it keeps every row, and the
        // next whole search removes what did not answer.
        PassCase{
            "ASearchThatLostAnswersRemovesNothing",
            {{{server("RB2;RB1", {rowDevice("RB2"), rowDevice("RB1")}).address("10.0.0.2")},
              searching + "device RB2 added/device RB1 added/devices in list: 2/",
              {"RBLK - RB1 - 10.0.0.2=1", "RBLK - RB2 - 10.0.0.2=0"}},
             {{server("RB3", {rowDevice("RB3")}).address("10.0.0.3")},
              searching + "answers dropped by the system: 680; no device removed/"
                          "device RB3 added/devices in list: 3/",
              {"RBLK - RB1 - 10.0.0.2=1", "RBLK - RB2 - 10.0.0.2=0", "RBLK - RB3 - 10.0.0.3=2"},
              0,
              false,
              DeviceListControl::listError,
              680},
             {{server("RB3", {rowDevice("RB3")}).address("10.0.0.3")},
              searching + "devices in list: 3/device to be removed: RB2/matching record 1/"
                          "device to be removed: RB1/matching record 0/",
              {"RBLK - RB3 - 10.0.0.3=2"}}}},
        PassCase{"EmptyResultRemovesEveryRow",
                 {{{server("", {rowDevice("B")}).address("10.0.0.1"),
                    server("", {rowDevice("A")}).address("10.0.0.2")},
                   searching + "device B added/device A added/devices in list: 2/",
                   {"RBLK - A - 10.0.0.2=1", "RBLK - B - 10.0.0.1=0"}},
                  {{},
                   searching + "No devices connected|devices in list: 2/"
                               "device to be removed: B/matching record 1/"
                               "device to be removed: A/matching record 0/",
                   {}}}},
        PassCase{
            "FailedAddIsRetriedWithItsIdAndRemovedWithoutARow",
            {{{server("", {rowDevice("A")}).address("10.0.0.1")},
              searching + "device A added/device: A not added ~ LB_ERR (-1)/devices in list: 0/",
              {},
              1},
             {{server("", {rowDevice("A")}).address("10.0.0.1")},
              searching + "devices in list: 1/",
              {"RBLK - A - 10.0.0.1=0"}},
             {{server("", {rowDevice("B")}).address("10.0.0.1")},
              searching + "device B added/device: B not added ~ LB_ERR (-1)/devices in list: 1/"
                          "device to be removed: A/matching record 0/",
              {},
              1},
             // A pending row is tried even for a device that vanished; its add fails
             // again, so nothing carries its id and nothing is deleted.
             {{},
              searching + "No devices connected|device: B not added ~ LB_ERR (-1)/"
                          "devices in list: 0/device to be removed: B/",
              {},
              1}}},
        // A list out of room is a failure too, reported with its own value, and the row
        // is tried again: a device counted as listed without a row would be invisible.
        PassCase{
            "AListOutOfRoomReportsItsValueAndRetries",
            {{{server("", {rowDevice("A")}).address("10.0.0.1")},
              searching + "device A added/device: A not added ~ LB_ERR (-2)/devices in list: 0/",
              {},
              1,
              false,
              DeviceListControl::listErrorSpace},
             {{server("", {rowDevice("A")}).address("10.0.0.1")},
              searching + "devices in list: 1/",
              {"RBLK - A - 10.0.0.1=0"}}}},
        PassCase{"OneInstrumentListedByTwoServersIsOneRowFromTheFirst",
                 {{{server("x-RB7", {rowDevice("RB7")}).address("127.0.0.1"),
                    server("rb7", {rowDevice("RB7")}).address("10.0.0.3")},
                   searching + "device RB7 added/devices in list: 1/",
                   {"RBLK - RB7 - 127.0.0.1=0"}}}},
        PassCase{"OnlyRbDevicesOfDataServersThatOwnThem",
                 {{{server("RB1", {rowDevice("RB1")}).address("10.0.0.1").type("DataServer"),
                    server("RB2", {rowDevice("RB2")}).address("10.0.0.2").type("gateway"),
                    server("RB3", {rowDevice("RB3").type("XYZ")}).address("10.0.0.3"),
                    server("RB4", {rowDevice("RB5")}).address("10.0.0.4")},
                   searching + "device RB1 added/devices in list: 1/",
                   {"RBLK - RB1 - 10.0.0.1=0"}}}},
        PassCase{"BytesFromTheNetworkAreWidenedAndMatchedExactly",
                 {{{server("", {rowDevice("RB\xE9")}).address("10.0.0.1")},
                   searching + "device RB\xE9 added/devices in list: 1/",
                   {"RBLK - RB\xE9 - 10.0.0.1=0"}},
                  {{server("", {rowDevice("RB\xC3\xA9")}).address("10.0.0.1")},
                   searching + "device RB\xC3\xA9 added/devices in list: 2/"
                               "device to be removed: RB\xE9/matching record 1/",
                   {"RBLK - RB\xC3\xA9 - 10.0.0.1=1"}}}},
        // A "%s" of the row and of the formatted lines stops at the serial's NUL and the
        // rest of the format stays; the joined "added" line is cut at it by the log.
        PassCase{"ASerialEndsAtItsNulInRowsAndFormattedLines",
                 {{{server("", {rowDevice(std::string("AB\0CD", 5))}).address("10.0.0.1")},
                   searching + "device ABdevice: AB not added ~ LB_ERR (-1)/devices in list: 0/",
                   {},
                   1},
                  {{server("", {rowDevice(std::string("AB\0CD", 5))}).address("10.0.0.1")},
                   searching + "devices in list: 1/",
                   {"RBLK - AB - 10.0.0.1=0"}},
                  {{},
                   searching + "No devices connected|devices in list: 1/"
                               "device to be removed: AB/matching record 0/",
                   {}}}},
        PassCase{"ACountThatFailsExaminesNoRow",
                 {{{server("", {rowDevice("A")}).address("10.0.0.1")},
                   searching + "device A added/devices in list: 1/",
                   {"RBLK - A - 10.0.0.1=0"}},
                  {{},
                   searching + "No devices connected|devices in list: -1/device to be removed: A/",
                   {"RBLK - A - 10.0.0.1=0"},
                   0,
                   true}}}),
    [](const auto& param) { return param.param.name; });

TEST(Pass, LongTextsAreCutToTheFormatBufferKeepingTheLineEnd) {
    FakeSearch search;
    FakeDeviceList list;
    ActionLog log;
    LogWatch pane(log);
    DeviceListSync sync(search, list, log);
    const std::string serial(400, 'S');
    search.add({{server("", {rowDevice(serial)}).address("10.0.0.1")}, ""});
    sync.runPass({});
    const std::string text = pane.text();
    const std::string added = "device " + std::string(255 - 14, 'S') + " added\n";
    EXPECT_NE(text.find(added), std::string::npos);
    ASSERT_EQ(list.describe().size(), 1u);
    EXPECT_EQ(list.describe()[0], "RBLK - " + std::string(255 - 7, 'S') + "=0");
    // The table keeps the whole serial: it is the key of later searches.
    EXPECT_EQ(sync.tableSnapshot().entries().at(0).serial, serial);
}

TEST(Pass, AStoppedSearchLeavesTableAndListAlone) {
    FakeSearch search;
    FakeDeviceList list;
    ActionLog log;
    LogWatch pane(log);
    DeviceListSync sync(search, list, log);
    search.add({{server("", {rowDevice("A")}).address("10.0.0.1")}, ""});
    sync.runPass({});
    std::stop_source stop;
    stop.request_stop();
    sync.runPass(stop.get_token()); // would remove A if it went on
    EXPECT_EQ(list.describe(), std::vector<std::string>{"RBLK - A - 10.0.0.1=0"});
    const DeviceTable table = sync.tableSnapshot();
    ASSERT_EQ(table.entries().size(), 1u);
    EXPECT_EQ(table.entries()[0].seen, 1);
}

// "Why is nothing listed?" looks at the firewall when a device of the list did not answer
// the latest search, whether or not the search removed it.
TEST(Pass, TheLatestSearchCountsTheListedDevicesItDidNotHear) {
    FakeSearch search;
    FakeDeviceList list;
    ActionLog log;
    DeviceListSync sync(search, list, log);
    const ServerInfo ab = server("A;B", {rowDevice("A"), rowDevice("B")}).address("10.0.0.1");
    const ServerInfo c = server("", {rowDevice("C")}).address("10.0.0.3");
    search.add({{ab}, ""});
    search.add({{c}, "", 5}); // lost answers: A and B stay listed
    search.add({{c}, ""});    // A and B go
    search.add({{c}, ""});
    std::vector<std::size_t> missing;
    for (int pass = 0; pass < 4; ++pass) {
        sync.runPass({});
        missing.push_back(sync.lastSearch()->missing);
    }
    EXPECT_EQ(missing, (std::vector<std::size_t>{0, 2, 2, 0}));
}

namespace mirror {

// Records, for every row the pass deletes, whether a scan of the list from row 0 would
// have found that row for its item data: the first row carrying it.
class ScanCheckingList : public FakeDeviceList {
public:
    void deleteString(int index) override {
        const std::int64_t data = itemData(index);
        int first = 0;
        while (first < count() && itemData(first) != data) {
            ++first;
        }
        deletions.push_back({index, data, first});
        FakeDeviceList::deleteString(index);
    }
    struct Deletion {
        int row;
        std::int64_t data;
        int scanned;
    };
    std::vector<Deletion> deletions;
};

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::string line;
    for (const char c : text) {
        if (c == '\n') {
            out.push_back(line);
            line.clear();
        } else if (c != '\r') {
            line += c;
        }
    }
    return out;
}

// Random passes over a pool of serials, some adds failing: every removal deletes the row
// a scan would have found, logs its index, and the list ends as the table says.
TEST(PassMirror, RemovesTheRowsAScanWouldFindUnderRandomPasses) {
    const std::vector<std::string> pool = {"RB10", "rb2",   "RB-3", "RB3", "RB'4", "rb10",
                                           "RB1",  "RB_5",  "RB05", "RB5", "AB7",  "zz9",
                                           "RB 8", "RB.11", "RB11", "RB0", "R",    "RB12"};
    std::uint32_t random = 12345; // a fixed sequence: a failure can be replayed
    const auto next = [&random](std::uint32_t bound) {
        random = random * 1664525u + 1013904223u;
        return (random >> 8) % bound;
    };
    FakeSearch search;
    ScanCheckingList list;
    ActionLog log;
    LogWatch pane(log);
    DeviceListSync sync(search, list, log);
    for (int pass = 0; pass < 300; ++pass) {
        SCOPED_TRACE("pass " + std::to_string(pass));
        std::vector<DeviceInfo> devices;
        std::string uid;
        for (const std::string& serial : pool) {
            if (next(3) != 0) {
                devices.push_back(rowDevice(serial));
                uid += serial + ";";
            }
        }
        search.add({{server(uid, devices).address("10.0.0.1")}, ""});
        list.failNextAdds(static_cast<int>(next(4) == 0 ? next(3) + 1 : 0),
                          next(2) == 0 ? DeviceListControl::listError
                                       : DeviceListControl::listErrorSpace);
        const DeviceTable before = sync.tableSnapshot();
        list.deletions.clear();
        log.clear();
        sync.runPass({});

        // Each "matching record N" names a deletion of the row a scan finds, in order.
        std::size_t deletion = 0;
        const std::vector<std::string> written = lines(pane.text());
        for (std::size_t i = 0; i < written.size(); ++i) {
            const std::string removed = "device to be removed: ";
            if (written[i].rfind(removed, 0) != 0) {
                continue;
            }
            const std::string serial = written[i].substr(removed.size());
            const auto entry =
                std::find_if(before.entries().begin(), before.entries().end(),
                             [&](const DeviceEntry& e) { return e.serial == serial; });
            ASSERT_NE(entry, before.entries().end());
            const std::string matching = "matching record ";
            if (i + 1 == written.size() || written[i + 1].rfind(matching, 0) != 0) {
                // Its add failed: no row carries its id.
                for (const auto& d : list.deletions) {
                    EXPECT_NE(d.data, entry->id) << serial;
                }
                continue;
            }
            ASSERT_LT(deletion, list.deletions.size());
            const auto& d = list.deletions[deletion++];
            EXPECT_EQ(written[i + 1], matching + std::to_string(d.row));
            EXPECT_EQ(d.data, entry->id) << serial;
            EXPECT_EQ(d.row, d.scanned) << serial;
        }
        EXPECT_EQ(deletion, list.deletions.size());

        // The list holds exactly the listed entries, each once.
        std::vector<std::string> expected;
        const DeviceTable after = sync.tableSnapshot();
        for (const DeviceEntry& entry : after.entries()) {
            if (entry.isNew == 0) {
                expected.push_back("RBLK - " + entry.serial + " - " + entry.address + "=" +
                                   std::to_string(entry.id));
            }
        }
        std::vector<std::string> rows = list.describe();
        std::sort(rows.begin(), rows.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(rows, expected);
    }
}

} // namespace mirror

} // namespace
} // namespace velmor
