#include "bench/startup_rows.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "support/netns.h"
#include "support/simulator_process.h"

extern char** environ;

namespace velmor::bench {

namespace {

// Enough runs for a stable median on a busy two-core machine, few enough for CI.
constexpr int runsPerRow = 20;

// Spawns `arguments` with its output on /dev/null and waits for its exit: the
// milliseconds from the spawn to the exit. Throws unless it exits with `expectedStatus`.
double timedRun(const std::vector<std::string>& arguments, int expectedStatus) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        throw std::runtime_error("cannot start " + arguments[0]);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != expectedStatus) {
        throw std::runtime_error(arguments[0] + " ended with status " + std::to_string(status));
    }
    return took.count();
}

// "median min max" of the runs, in milliseconds.
std::string spreadOf(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    const std::size_t middle = times.size() / 2;
    const double median =
        times.size() % 2 == 1 ? times[middle] : (times[middle - 1] + times[middle]) / 2;
    std::ostringstream out;
    out << median << ' ' << times.front() << ' ' << times.back();
    return out.str();
}

std::string measureRuns(const std::vector<std::string>& arguments) {
    std::vector<double> times;
    for (int run = 0; run < runsPerRow; ++run) {
        times.push_back(timedRun(arguments, 0));
    }
    return spreadOf(times);
}

// The floor: a process that does nothing, started and reaped the same way.
std::string measureTrue() {
    return measureRuns({"/bin/true"});
}

std::string measureVersion() {
    return measureRuns({RBFINDER_RBFIND_PATH, "--version"});
}

// Runs in the namespace child: one instrument answers on loopback.
std::string measureFirst() {
    testing::runCommand("ip link set lo up");
    testing::SimulatorProcess simulator;
    simulator.start({"--serial", "RB0042", "--quiet"});
    const std::string spread = measureRuns({RBFINDER_RBFIND_PATH, "--first", "--timeout", "5000"});
    simulator.stop();
    return spread;
}

struct StartupRow {
    const char* label;
    std::string (*measure)();
};

} // namespace

void printStartupRows(const std::string& only) {
    const StartupRow rows[] = {
        {"start: /bin/true", measureTrue},
        {"start: --version", measureVersion},
        {"start: --first", measureFirst},
    };
    std::printf("\nWhole-process runs of rbfind, from the spawn to the exit, %d of each; --first\n",
                runsPerRow);
    std::printf("against rbsim answering as one instrument on loopback.\n\n");
    std::printf("%-20s %10s %10s %10s\n", "rbfind", "median ms", "min ms", "max ms");
    for (const StartupRow& row : rows) {
        if (std::string(row.label).find(only) == std::string::npos) {
            continue;
        }
        // Each row in a namespace of its own, as the search rows: nothing leaves the machine.
        const auto run = testing::runInNewNetworkNamespace(row.measure, std::chrono::seconds(120));
        if (run.status != testing::NamespaceRun::Status::completed) {
            std::printf("%-20s %s\n", row.label, run.output.c_str());
            continue;
        }
        std::istringstream fields(run.output);
        double median = 0, fastest = 0, slowest = 0;
        fields >> median >> fastest >> slowest;
        std::printf("%-20s %10.2f %10.2f %10.2f\n", row.label, median, fastest, slowest);
    }
}

} // namespace velmor::bench
