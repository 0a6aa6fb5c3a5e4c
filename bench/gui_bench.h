// The GUI benchmark's part that is the same under both windows: the real DeviceListSync
// over the window's real list and log pane, wrapped in counters, fed by a scripted
// search of generated instruments. It runs on a worker thread, as the finder's worker
// does, while the front end's GUI thread serves the calls; it prints one row per pass.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

#include "app/action_log.h"
#include "app/front_end.h"

namespace velmor::bench {

using Clock = std::chrono::steady_clock;

// The GUI thread's longest wait for a posted event: a pinger thread posts one event at a
// time and the GUI thread, when it gets to it, reports how long it waited.
class StallMeter {
public:
    // On the pinger thread: true, with the time noted, when no ping is waiting.
    bool startPing();
    // On the GUI thread, when the posted ping is handled.
    void answered();
    // The longest wait since the last call, in ms.
    double takeLongestMs();

private:
    std::atomic<std::int64_t> postedAtUs{0};
    std::atomic<bool> pending{false};
    std::atomic<std::int64_t> longestUs{0};
};

// The CPU time of the thread that makes it, readable from any thread.
class ThreadCpuClock {
public:
    ThreadCpuClock();
    ~ThreadCpuClock();
    ThreadCpuClock(const ThreadCpuClock&) = delete;
    ThreadCpuClock& operator=(const ThreadCpuClock&) = delete;
    double ms() const;

private:
    std::uintptr_t handle = 0; // clockid_t on Linux, HANDLE on Windows
};

struct BenchSetup {
    const char* frontEnd = "";
    int instruments = 1000;
    bool churn = false; // 100 passes, each replacing churnSwap of the instruments
    int churnPasses = 100;
    int churnSwap = 200;
    bool header = true;
};

// Reads `[--no-header] [--churn] [N]`; false (after a usage line) on anything else.
bool parseBenchArguments(int argc, char** argv, BenchSetup& setup);

struct GuiParts {
    DeviceListControl& list; // the window's own list
    ActionLog& log;          // the log the window's pane shows ...
    LogView& pane;           // ... as its view
    StallMeter& stall;
    const ThreadCpuClock& guiCpu;
    // Posts a call of stall.answered() to the GUI thread's queue.
    std::function<void()> postPing;
    // Whether the log pane shows all the pass wrote; callable from any thread.
    std::function<bool()> logCaughtUp;
};

// Runs the steps (or the churn) on the calling thread, which must not be the GUI thread,
// and prints the figures.
void runGuiBench(const BenchSetup& setup, GuiParts parts);

} // namespace velmor::bench
