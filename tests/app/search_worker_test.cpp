// The worker thread with a fake search: when it searches, and that it outlives a search
// that raises.
#include "finder/search_worker.h"

#include <condition_variable>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "app/device_list_sync.h"
#include "shell_fakes.h"
#include "support/records.h"

namespace velmor {
namespace {

using testing::device;
using testing::FakeDeviceList;
using testing::FakeSearch;
using testing::LogWatch;
using testing::server;

// The pass the window runs, with its errors reported in the log as the window does.
struct WorkerRig {
    // The fake search that each pass calls; tests script its answers, and can make a call wait
    // until released or until a stop is requested.
    FakeSearch search;
    FakeDeviceList list;
    ActionLog log;
    LogWatch pane{log};
    DeviceListSync sync{search, list, log};
    std::mutex mutex;
    std::condition_variable changed;
    // The number of passes whose runPass has returned, guarded by `mutex`. `changed` is notified
    // after each increment, so waitForPasses wakes as soon as a pass ends.
    int passesDone = 0;
    // The count goes up only after runPass returns, whether that pass finished its search, was
    // stopped, or had its error reported through the second callable.
    SearchWorker worker{[this](std::stop_token stop) {
                            sync.runPass(std::move(stop));
                            const std::lock_guard lock(mutex);
                            ++passesDone;
                            changed.notify_all();
                        },
                        [this](const std::string& error) {
                            // A search that raises reaches this callable. The message is logged
                            // behind the "Search failed: " prefix that the second test waits for
                            // in the pane.
                            log.append(u"Search failed: " + widenText(error), true);
                        }};

    // Returns false only when waitUntil's 60-second bound runs out, so a worker that never
    // finishes a pass fails the test instead of hanging it.
    bool waitForPasses(int passes) {
        std::unique_lock lock(mutex);
        return testing::waitUntil(changed, lock, [&] { return passesDone >= passes; });
    }
};

TEST(SearchWorker, SignalsDuringASearchCollapseIntoOneMore) {
    WorkerRig rig;
    // With the search held, the first call blocks. The three signals below then arrive while a
    // search is running.
    rig.search.hold();
    rig.worker.start();
    rig.worker.signal();
    ASSERT_TRUE(rig.search.waitForCalls(1));
    rig.worker.signal(); // a timer tick
    rig.worker.signal(); // "Search RBLKs"
    rig.worker.signal(); // and again
    rig.search.release();
    // Waiting for 2 passes gives the collapsed signals time to run. If each signal ran its own
    // pass, passesStarted would be 4, not 2.
    ASSERT_TRUE(rig.waitForPasses(2));
    rig.worker.requestExit();
    rig.worker.join();
    EXPECT_EQ(rig.worker.passesStarted(), 2);
}

TEST(SearchWorker, ASearchThatRaisesIsReportedAndTheNextSignalSearchesAgain) {
    WorkerRig rig;
    // The script answers one entry per call. The first call raises "no random source", and the
    // second finds one device on 10.0.0.1.
    rig.search.add({{}, "no random source"});
    rig.search.add({{server("", {device("RB1")}).address("10.0.0.1")}, ""});
    rig.worker.start();
    rig.worker.signal();
    // The worker must stay alive after the first search raises, or the second signal below would
    // never produce the device line.
    ASSERT_TRUE(rig.pane.waitForText("Search failed: no random source\r\n"));
    rig.worker.signal();
    ASSERT_TRUE(rig.pane.waitForText("devices in list: 1\n"));
    EXPECT_EQ(rig.list.describe(), std::vector<std::string>{"RBLK - RB1 - 10.0.0.1=0"});
}

TEST(SearchWorker, ExitStopsARunningSearchAndNothingMoreIsChanged) {
    WorkerRig rig;
    rig.search.add({{server("", {device("RB1")}).address("10.0.0.1")}, ""});
    // The only thing that wakes this call is the fake's stop_callback on requestExit. The call
    // then returns a cancelled result, and the list stays empty.
    rig.search.hold(); // released only by the stop request
    rig.worker.start();
    rig.worker.signal();
    ASSERT_TRUE(rig.search.waitForCalls(1));
    rig.worker.requestExit();
    rig.worker.join();
    EXPECT_EQ(rig.list.describe(), std::vector<std::string>{});
    EXPECT_EQ(rig.pane.text(), "Searching for devices ...\r\n");
}

TEST(SearchWorker, ExitBeforeAnySignalEndsWithoutSearching) {
    WorkerRig rig;
    rig.worker.start();
    rig.worker.requestExit();
    rig.worker.join();
    // Exiting before any signal must end the worker without calling the search even once.
    EXPECT_EQ(rig.search.calls(), 0u);
}

} // namespace
} // namespace velmor
