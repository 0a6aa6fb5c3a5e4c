// A watcher whose searches are scripted, for the tests of what rbfind --watch prints.
#pragma once

#include <chrono>
#include <deque>
#include <list>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/watch_events.h"

namespace velmor::cli {

// Every line is stamped with this moment (2024-05-01 14:03:07 UTC).
inline const auto watchMoment = std::chrono::system_clock::from_time_t(1714572187);

// Hands out the results it was given, one per search, and fails when it runs out.
class ScriptedSearch : public DeviceSearch {
public:
    using DeviceSearch::search;
    void answer(std::list<ServerInfo> servers) {
        SearchResult result;
        result.requestId = "lab-pc-1";
        result.servers = std::move(servers);
        script.push_back(std::move(result));
    }
    void sendNothing() { script.emplace_back(); }
    void cancel() {
        SearchResult result;
        result.cancelled = true;
        script.push_back(std::move(result));
    }
    SearchResult search(const SearchOptions& options, std::stop_token, const StopWhen&) override {
        EXPECT_EQ(options.timeoutMs, 300);
        if (script.empty()) {
            throw std::logic_error("no search scripted");
        }
        SearchResult next = std::move(script.front());
        script.pop_front();
        return next;
    }

private:
    std::deque<SearchResult> script;
};

struct Watcher {
    explicit Watcher(bool json, int misses = 1) : options(optionsOf(json, misses)) {}

    static RbfindOptions optionsOf(bool json, int misses) {
        RbfindOptions watching;
        watching.watch = true;
        watching.json = json;
        watching.misses = misses;
        watching.search.timeoutMs = 300;
        return watching;
    }
    // Runs one search and gives the lines it printed to the output.
    std::vector<std::string> searchOnce() {
        report.searchOnce(search, {});
        return takeLines(out);
    }
    static std::vector<std::string> takeLines(std::ostringstream& stream) {
        std::vector<std::string> lines;
        std::istringstream text(stream.str());
        for (std::string line; std::getline(text, line);) {
            lines.push_back(line);
        }
        stream.str("");
        return lines;
    }

    RbfindOptions options;
    std::ostringstream out;
    std::ostringstream errors;
    ScriptedSearch search;
    WatchReport report{options, out, errors, [] {
                           return watchMoment;
                       }};
};

} // namespace velmor::cli
