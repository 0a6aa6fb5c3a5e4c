/*
 * Drives DeviceListSync passes from a worker thread against a front end's own list and log pane,
 * each wrapped in a counter, while ScriptedSearch feeds it generated instruments. Bench::pass
 * takes one pass's figures: counted calls, process and GUI-thread CPU, the wait until the log pane
 * caught up, and the GUI thread's longest stall. StallMeter gathers that stall from pings a Pinger
 * thread posts about every millisecond. steps() runs appear, replace and vanish passes, and
 * churn() slides the instruments pass after pass and prints memory. runGuiBench starts the pinger,
 * waits for the first paint, then runs one of the two.
 */
#include "bench/gui_bench.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <string>
#include <thread>
#include <utility>

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>
#else
#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>
#endif

#include "app/device_list_sync.h"
#include "finder/device_search.h"

namespace velmor::bench {

namespace {

// Microseconds on the steady clock; only differences between two readings mean anything.
std::int64_t nowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch())
        .count();
}

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

constexpr double mib = 1024.0 * 1024.0;

struct Memory {
    double peakMiB = 0;    // the process's peak resident size so far
    double currentMiB = 0; // its resident size now
    double privateMiB = 0; // heap in use (Linux), private bytes (Windows)
};

#ifdef _WIN32
// FILETIME counts 100 ns units in two 32-bit halves; joined and divided by 1e4 they give ms, e.g.
// 25,000,000 units become 2500 ms.
double fileTimeMs(const FILETIME& time) {
    return static_cast<double>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                               time.dwLowDateTime) /
           1e4;
}

// Kernel plus user time of every thread in the process, the GUI and pinger threads included.
double processCpuMs() {
    FILETIME created{}, ended{}, kernel{}, user{};
    GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
    return fileTimeMs(kernel) + fileTimeMs(user);
}

Memory memory() {
    PROCESS_MEMORY_COUNTERS_EX counters{};
    // The size tells the call that the extended counters structure is passed.
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                         sizeof counters);
    // The commit charge, which is the private bytes on Windows; Wine fills in only this.
    return {static_cast<double>(counters.PeakWorkingSetSize) / mib,
            static_cast<double>(counters.WorkingSetSize) / mib,
            static_cast<double>(counters.PagefileUsage) / mib};
}
#else
// User plus system time of every thread in the process.
double processCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& time) {
        // For example 2 s and 500,000 us give 2500 ms.
        return static_cast<double>(time.tv_sec) * 1e3 + static_cast<double>(time.tv_usec) / 1e3;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

Memory memory() {
    rusage usage{};
    // On Linux ru_maxrss is in KiB, so dividing by 1024 below gives MiB.
    getrusage(RUSAGE_SELF, &usage);
    long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        // statm's second field is the resident size in pages, and %*d skips the first; if the file
        // can't be opened or read, the current size reads 0.
        if (std::fscanf(statm, "%*d %ld", &pages) != 1) {
            pages = 0;
        }
        std::fclose(statm);
    }
    // Heap in use is the bytes allocated from the arenas plus those in mmapped blocks.
    const struct mallinfo2 heap = mallinfo2();
    return {static_cast<double>(usage.ru_maxrss) / 1024.0,
            static_cast<double>(pages) * static_cast<double>(sysconf(_SC_PAGESIZE)) / mib,
            static_cast<double>(heap.uordblks + heap.hblkhd) / mib};
}
#endif

// Every call the pass makes on a control is one cross-thread call to the GUI thread.
class CountingList : public DeviceListControl {
public:
    explicit CountingList(DeviceListControl& control) : inner(control) {}
    // The comma operator counts the call first, then returns the wrapped control's result.
    int addString(std::u16string_view text) override { return ++calls, inner.addString(text); }
    void setItemData(int index, std::int64_t data) override {
        ++calls;
        inner.setItemData(index, data);
    }
    std::int64_t itemData(int index) override { return ++calls, inner.itemData(index); }
    int count() override { return ++calls, inner.count(); }
    void deleteString(int index) override {
        ++calls;
        inner.deleteString(index);
    }
    // Read before and after a pass in Bench::pass; the difference is that pass's count.
    long calls = 0;

private:
    DeviceListControl& inner;
};

// Counts the log's changes told to the window's pane, none of which waits for the GUI
// thread.
class CountingPane : public LogView {
public:
    explicit CountingPane(LogView& view) : inner(view) {}
    void logChanged() override {
        ++calls;
        inner.logChanged();
    }
    // Atomic, unlike the list's counter, so it can be bumped and read from different threads.
    std::atomic<long> calls{0};

private:
    LogView& inner;
};

// Answers as instruments [first, first + count) would: one data server each, its uid
// holding the serial, one RBLK device. Notes when the search ended.
class ScriptedSearch : public DeviceSearch {
public:
    using DeviceSearch::search;
    SearchResult search(const SearchOptions&, std::stop_token, const StopWhen&) override {
        SearchResult result;
        result.requestId = "bench-1";
        for (int at = first; at < first + count; ++at) {
            const std::string serial = "RB" + std::to_string(100000 + at);
            const std::string address =
                "10.1." + std::to_string(at / 250) + "." + std::to_string(at % 250 + 1);
            ServerInfo server;
            server.uid = "dataserver-" + serial;
            server.type = "dataserver";
            server.addresses = {address};
            server.port = 8017;
            DeviceInfo device;
            device.serial = serial;
            device.type = "RBLK";
            device.address = address;
            device.available = true;
            device.status = "Available";
            server.devices.push_back(std::move(device));
            result.servers.push_back(std::move(server));
        }
        // Noted after the result is built, so pass times leave out the generation.
        ended = Clock::now();
        return result;
    }
    int first = 0;
    int count = 0;
    Clock::time_point ended;
};

// Posts one ping at a time, about every millisecond, while it lives.
class Pinger {
public:
    // stopping is declared before thread, so it is initialized before the thread starts reading
    // it. While a ping is still unanswered startPing returns false, so at most one is queued.
    Pinger(StallMeter& meter, std::function<void()> post)
        : thread([&meter, post = std::move(post), this] {
              while (!stopping) {
                  if (meter.startPing()) {
                      post();
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          }) {}
    // The loop sees stopping within about a millisecond, and the join waits for that.
    ~Pinger() {
        stopping = true;
        thread.join();
    }

private:
    std::atomic<bool> stopping{false};
    std::thread thread;
};

class Bench {
public:
    // sync is built last of the members (declaration order), after the search and counting list it
    // is given. Pointing the log at the counting pane makes every change notice pass through the
    // counter; the destructor points it back at the window's pane.
    explicit Bench(const BenchSetup& given, GuiParts& gui)
        : setup(given), parts(gui), list(gui.list), log(gui.pane), sync(search, list, gui.log) {
        parts.log.setView(&log);
    }
    ~Bench() { parts.log.setView(&parts.pane); }
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;

    struct Pass {
        int rows = 0;
        double passMs = 0; // from the search's end to the pass's end
        double logMs = 0;  // from the search's end until the log pane shows the pass
        double stallMs = 0;
        long listCalls = 0;
        long logCalls = 0;
        double cpuMs = 0;
        double guiCpuMs = 0;
    };

    // One pass over instruments [first, first + count), then the wait for the log pane,
    // then a pause in which the GUI thread catches up with what else the pass queued.
    Pass pass(int first, int count) {
        search.first = first;
        search.count = count;
        const long listBefore = list.calls;
        const long logBefore = log.calls;
        const double cpuBefore = processCpuMs();
        const double guiBefore = parts.guiCpu.ms();
        // Discards the longest stall so far, so the figure covers this pass only.
        parts.stall.takeLongestMs();
        sync.runPass({});
        Pass figures;
        figures.passMs = msSince(search.ended);
        figures.listCalls = list.calls - listBefore;
        figures.logCalls = log.calls - logBefore;
        // Waits for the log pane (bounded) so that a pass's log is not the next one's cost.
        for (int waited = 0; !parts.logCaughtUp() && waited < 120'000; waited += 2) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        figures.logMs = msSince(search.ended);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        figures.rows = parts.list.count(); // behind whatever the GUI thread still had queued
        // A further pause for pings still queued behind the count to be answered before the stall
        // is taken.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        figures.stallMs = parts.stall.takeLongestMs();
        // Process CPU over the whole pass, waits included, so the pinger and GUI threads count
        // too.
        figures.cpuMs = processCpuMs() - cpuBefore;
        figures.guiCpuMs = parts.guiCpu.ms() - guiBefore;
        return figures;
    }

    void steps() {
        const int n = setup.instruments;
        if (setup.header) {
            std::printf("%-6s %6s %-8s %6s %-6s %8s %8s %8s %7s %7s %8s %8s %8s\n", "window",
                        "instr.", "step", "rows", "listed", "pass ms", "log ms", "stall ms",
                        "list c.", "log c.", "cpu ms", "gui cpu", "peak MiB");
        }
        // Each step starts from the list the previous one left: appear fills an empty list with
        // [0, n), replace swaps all of it for [n, 2n), vanish clears it.
        const struct {
            const char* name;
            int first;
            int count;
        } script[] = {{"appear", 0, n}, {"replace", n, n}, {"vanish", 0, 0}};
        for (const auto& step : script) {
            const Pass f = pass(step.first, step.count);
            // listed is "yes" when the rows equal the step's count, e.g. 1000 rows after replace
            // with n = 1000, and 0 after vanish.
            std::printf("%-6s %6d %-8s %6d %-6s %8.1f %8.1f %8.1f %7ld %7ld %8.0f %8.0f %8.1f\n",
                        setup.frontEnd, n, step.name, f.rows, f.rows == step.count ? "yes" : "NO",
                        f.passMs, f.logMs, f.stallMs, f.listCalls, f.logCalls, f.cpuMs, f.guiCpuMs,
                        memory().peakMiB);
            std::fflush(stdout);
        }
    }

    // The instruments' window slides by churnSwap every pass: that many leave, as many
    // others come.
    void churn() {
        const int n = setup.instruments;
        if (setup.header) {
            std::printf("%-6s %6s %6s %6s %-6s %8s %8s %8s %7s %7s %8s %8s %8s\n", "window",
                        "instr.", "pass", "rows", "listed", "pass ms", "log ms", "stall ms",
                        "list c.", "log c.", "rss MiB", "heap MiB", "peak MiB");
        }
        // The first pass fills the list and is not printed.
        pass(0, n);
        double longestStall = 0;
        for (int at = 1; at <= setup.churnPasses; ++at) {
            // Lists [at * churnSwap, at * churnSwap + n). With n = 1000 and swap 200, pass 3 lists
            // [600, 1600) after [400, 1400): 200 leave and 200 arrive.
            const Pass f = pass(at * setup.churnSwap, n);
            longestStall = std::max(longestStall, f.stallMs);
            // Prints the first, every 100th and the last pass; the stall printed is the longest
            // over all passes so far.
            if (at == 1 || at % 100 == 0 || at == setup.churnPasses) {
                const Memory m = memory();
                std::printf("%-6s %6d %6d %6d %-6s %8.1f %8.1f %8.1f %7ld %7ld %8.1f %8.1f %8.1f\n",
                            setup.frontEnd, n, at, f.rows, f.rows == n ? "yes" : "NO", f.passMs,
                            f.logMs, longestStall, f.listCalls, f.logCalls, m.currentMiB,
                            m.privateMiB, m.peakMiB);
                std::fflush(stdout);
            }
        }
    }

private:
    const BenchSetup& setup;
    GuiParts& parts;
    CountingList list;
    CountingPane log;
    ScriptedSearch search;
    DeviceListSync sync;
};

} // namespace

bool StallMeter::startPing() {
    // exchange returns the old flag, so a second ping is refused while one is in flight and
    // postedAtUs is not overwritten.
    if (pending.exchange(true)) {
        return false;
    }
    postedAtUs = nowUs();
    return true;
}

void StallMeter::answered() {
    const std::int64_t waited = nowUs() - postedAtUs.load();
    std::int64_t longest = longestUs.load();
    // Raises longestUs only when this wait is longer; on failure compare_exchange_weak reloads
    // longest, so the loop ends once the stored value is at least waited.
    while (waited > longest && !longestUs.compare_exchange_weak(longest, waited)) {
    }
    // Cleared last, so the next ping starts only after this wait is recorded.
    pending = false;
}

double StallMeter::takeLongestMs() {
    // Reading and resetting in one exchange lets each wait count in one report only.
    return static_cast<double>(longestUs.exchange(0)) / 1e3;
}

#ifdef _WIN32
// Opens a real handle to the constructing thread, so ms() reads that thread's times whichever
// thread calls it.
ThreadCpuClock::ThreadCpuClock()
    : handle(reinterpret_cast<std::uintptr_t>(
          OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, GetCurrentThreadId()))) {}

ThreadCpuClock::~ThreadCpuClock() {
    CloseHandle(reinterpret_cast<HANDLE>(handle));
}

double ThreadCpuClock::ms() const {
    FILETIME created{}, ended{}, kernel{}, user{};
    GetThreadTimes(reinterpret_cast<HANDLE>(handle), &created, &ended, &kernel, &user);
    return fileTimeMs(kernel) + fileTimeMs(user);
}
#else
ThreadCpuClock::ThreadCpuClock() {
    clockid_t clock{};
    // The CPU-time clock of the constructing thread, which clock_gettime can read from any thread.
    pthread_getcpuclockid(pthread_self(), &clock);
    handle = static_cast<std::uintptr_t>(clock);
}

ThreadCpuClock::~ThreadCpuClock() = default;

double ThreadCpuClock::ms() const {
    timespec now{};
    clock_gettime(static_cast<clockid_t>(handle), &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}
#endif

bool parseBenchArguments(int argc, char** argv, BenchSetup& setup) {
    // Arguments may come in any order, and a later one overrides an earlier one.
    for (int at = 1; at < argc; ++at) {
        if (std::strcmp(argv[at], "--no-header") == 0) {
            setup.header = false;
        } else if (std::strcmp(argv[at], "--churn") == 0) {
            setup.churn = true;
        } else if (std::strncmp(argv[at], "--passes=", 9) == 0 && std::atoi(argv[at] + 9) > 0) {
            setup.churnPasses = std::atoi(argv[at] + 9); // to see where memory levels off
        } else if (const int n = std::atoi(argv[at]); n > 0 && n <= 50000) {
            setup.instruments = n;
        } else {
            std::fprintf(stderr, "usage: %s [--no-header] [--churn [--passes=N]] [INSTRUMENTS]\n",
                         argv[0]);
            return false;
        }
    }
    return true;
}

void runGuiBench(const BenchSetup& setup, GuiParts parts) {
    // Built before the bench and destroyed after it, so pings run through every pass.
    const Pinger pinger(parts.stall, parts.postPing);
    // The window's first layout and paint are not the pass's.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Bench bench(setup, parts);
    if (setup.churn) {
        bench.churn();
    } else {
        bench.steps();
    }
}

} // namespace velmor::bench
