// rbfind --watch --json: one JSON object per line, read back by a reader of our own,
// driven by a scripted search.
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/records.h"
#include "watch_fakes.h"

namespace velmor::cli {
namespace {

using Json = nlohmann::json;
using velmor::testing::listingServer;

const std::regex isoTime(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)");

Json parsedLine(const std::string& line) {
    Json json = Json::parse(line, nullptr, false);
    EXPECT_FALSE(json.is_discarded()) << "not JSON: " << line;
    EXPECT_TRUE(std::regex_match(json.value("time", std::string()), isoTime)) << line;
    return json;
}

TEST(WatchEvents, JsonLinesTellAddedRemovedAndFailedSearches) {
    Watcher watcher(true);
    watcher.search.answer({listingServer("10.0.0.7", {"RB0007"})});
    watcher.search.sendNothing();
    watcher.search.answer({});

    const std::vector<std::string> first = watcher.searchOnce();
    ASSERT_EQ(first.size(), 1U);
    const Json added = parsedLine(first[0]);
    EXPECT_EQ(added["event"], "added");
    // The device as rbfind --json lists it, the address its answer came from included.
    EXPECT_EQ(added["device"]["serial"], "RB0007");
    EXPECT_EQ(added["device"]["address"], "10.0.0.7");
    EXPECT_EQ(added["device"]["family"], 4);
    EXPECT_EQ(added["device"]["available"], false);

    const std::vector<std::string> failed = watcher.searchOnce();
    ASSERT_EQ(failed.size(), 1U);
    const Json failure = parsedLine(failed[0]);
    EXPECT_EQ(failure["event"], "searchFailed");
    EXPECT_EQ(failure["reason"], "no discovery request could be sent");
    EXPECT_EQ(failure.size(), 3U);

    const std::vector<std::string> last = watcher.searchOnce();
    ASSERT_EQ(last.size(), 1U);
    const Json removed = parsedLine(last[0]);
    EXPECT_EQ(removed["event"], "removed");
    EXPECT_EQ(removed["device"], added["device"]);
    EXPECT_EQ(watcher.errors.str(), "");

    // A search that raised is a failed search as well.
    watcher.report.searchFailed("bind: \"address\" in use\n");
    const Json raised = parsedLine(Watcher::takeLines(watcher.out).at(0));
    EXPECT_EQ(raised["reason"], "bind: \"address\" in use\n");
}

} // namespace
} // namespace velmor::cli
