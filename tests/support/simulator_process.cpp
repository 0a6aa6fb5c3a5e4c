/*
 * Runs the rbsim simulator as a child process and collects its standard output and standard error
 * on a reader thread. attach starts that thread on the child's pipe. The thread appends each chunk
 * to output_ under mutex_ and signals changed_, and waitForOutput blocks on that signal. start and
 * startInPeerNamespace build the command line and go through attach, which returns only once the
 * listening line has appeared. stop sends SIGTERM, reaps the child, then joins the reader so the
 * output is complete. pid_ above zero is the only sign of a running child. Off Linux, starting or
 * stopping throws and the queries return empty results.
 */
#include "support/simulator_process.h"

#include <stdexcept>

#if defined(__linux__)

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <sstream>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmor::testing {

namespace {

using Clock = std::chrono::steady_clock;

// The text rbsim prints once its sockets are bound; attach waits for it, and ports parses the
// numbers that follow it on the same line.
constexpr const char* ListeningLine = "rbsim listening on ports";
// A runaway simulator must not eat the test's memory.
constexpr std::size_t MaxCollectedOutput = 64 * 1024 * 1024;

// Turns a waitpid status into words for error messages; the last case covers a status that is
// neither an exit nor a signal.
std::string describe(int status) {
    if (WIFEXITED(status)) {
        return "exited with status " + std::to_string(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) {
        return "was killed by signal " + std::to_string(WTERMSIG(status));
    }
    return "ended with wait status " + std::to_string(status);
}

} // namespace

// The child is killed before the join because the reader quits only at the end of the pipe, or on
// a quiet 50 ms poll after stopReading_ is set; a live child that keeps writing would hold the
// join.
SimulatorProcess::~SimulatorProcess() {
    if (running()) {
        killAndReap();
    }
    finishReading();
}

std::string SimulatorProcess::executablePath() {
#ifdef RBFINDER_RBSIM_PATH
    // The environment variable, when set, wins over the path built into the tests.
    const char* other = std::getenv("RBFINDER_TEST_RBSIM");
    return other != nullptr ? other : RBFINDER_RBSIM_PATH;
#else
    throw std::runtime_error("the tests were built without RBFINDER_RBSIM_PATH");
#endif
}

void SimulatorProcess::start(const std::vector<std::string>& args,
                             std::chrono::milliseconds timeout) {
    if (running()) {
        throw std::runtime_error("rbsim is already running");
    }
    // The program path must come first, as spawnProcess expects; the caller's arguments follow.
    std::vector<std::string> command{executablePath()};
    command.insert(command.end(), args.begin(), args.end());
    attach(spawnProcess(command), timeout);
}

void SimulatorProcess::startInPeerNamespace(const std::vector<std::string>& args,
                                            const PeerNamespaceConfig& config,
                                            std::chrono::milliseconds timeout) {
    if (running()) {
        throw std::runtime_error("rbsim is already running");
    }
    std::vector<std::string> command{executablePath()};
    command.insert(command.end(), args.begin(), args.end());
    attach(spawnInPeerNamespace(command, config), timeout);
}

void SimulatorProcess::attach(ChildProcess child, std::chrono::milliseconds timeout) {
    // Output of an earlier run stays readable until the next start.
    finishReading();
    {
        // Reset under the lock so a waiter on changed_ never sees the previous run's ended flag
        // with the new run's output.
        const std::lock_guard lock(mutex_);
        output_.clear();
        outputEnded_ = false;
    }
    // This must be cleared before the thread starts: finishReading left it true, and the new
    // reader would otherwise quit at its first quiet poll.
    stopReading_ = false;
    pid_ = child.pid;
    // The thread takes the pipe's read end and closes it when it finishes.
    reader_ = std::thread([this, fd = child.outputFd] { readOutput(fd); });
    // This also returns false early when the pipe ends, that is when rbsim exited before
    // listening, as with an unknown option.
    if (!waitForOutput(ListeningLine, timeout)) {
        killAndReap();
        // Joined before output() is called, so the message carries everything the child wrote.
        finishReading();
        throw std::runtime_error("rbsim did not start listening; its output:\n" + output());
    }
}

std::string SimulatorProcess::stop(std::chrono::milliseconds timeout) {
    if (!running()) {
        throw std::runtime_error("rbsim is not running");
    }
    ::kill(pid_, SIGTERM);
    int status = 0;
    // waitForExit reaps the child on success, so it must not be killed or reaped again afterwards.
    const bool exited = waitForExit(pid_, Clock::now() + timeout, status);
    if (!exited) {
        killAndReap();
    }
    pid_ = -1;
    // Joining after the exit lets the reader drain what is left in the pipe, the summary line
    // included, before the output is returned.
    finishReading();
    if (!exited) {
        throw std::runtime_error("rbsim did not stop on SIGTERM and was killed; its output:\n" +
                                 output());
    }
    // A death by signal and a nonzero exit status both throw.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("rbsim " + describe(status) + "; its output:\n" + output());
    }
    return output();
}

std::string SimulatorProcess::output() const {
    const std::lock_guard lock(mutex_);
    return output_;
}

bool SimulatorProcess::waitForOutput(const std::string& text,
                                     std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // The predicate guards against spurious wakeups and also ends the wait once the reader has
    // marked the output ended.
    changed_.wait_for(lock, timeout,
                      [&] { return outputEnded_ || output_.find(text) != std::string::npos; });
    // Checked again after the wait, so text that arrived together with the end of output still
    // counts as found.
    return output_.find(text) != std::string::npos;
}

std::vector<std::uint16_t> SimulatorProcess::ports() const {
    const std::string text = output();
    const auto start = text.find(ListeningLine);
    if (start == std::string::npos) {
        return {};
    }
    // Example: for "rbsim listening on ports 8017 8018\n", the stream gets " 8017 8018" and yields
    // {8017, 8018}. Without a newline, npos minus begin makes substr take the rest of the text,
    // and parsing stops at the first token that is not a number.
    const auto begin = start + std::string(ListeningLine).size();
    std::istringstream line(text.substr(begin, text.find('\n', begin) - begin));
    std::vector<std::uint16_t> result;
    unsigned port = 0;
    while (line >> port) {
        result.push_back(static_cast<std::uint16_t>(port));
    }
    return result;
}

void SimulatorProcess::readOutput(int fd) {
    std::array<char, 4096> chunk{};
    for (;;) {
        pollfd request{fd, POLLIN, 0};
        // The 50 ms bound makes the loop look at stopReading_ regularly even when nothing is
        // written. EINTR falls through to the quiet-poll branch below.
        const int ready = ::poll(&request, 1, 50);
        if (ready < 0 && errno != EINTR) {
            break;
        }
        if (ready <= 0) {
            // Nothing came for a while; after the exit, a pipe still held open by an
            // orphaned grandchild must not keep the reader forever.
            if (stopReading_) {
                break;
            }
            continue;
        }
        // A read of zero means every write end has closed, which ends the loop.
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        const std::lock_guard lock(mutex_);
        // Past the cap, chunks are discarded but still signalled; one chunk may push the size up
        // to 4095 bytes over the cap.
        if (output_.size() < MaxCollectedOutput) {
            output_.append(chunk.data(), static_cast<std::size_t>(n));
        }
        changed_.notify_all();
    }
    ::close(fd);
    // Set under the lock and signalled, so any waitForOutput stops waiting instead of running to
    // its timeout.
    const std::lock_guard lock(mutex_);
    outputEnded_ = true;
    changed_.notify_all();
}

void SimulatorProcess::finishReading() {
    // The joinable check makes this a no-op when no reader was started or it was already joined,
    // so attach, stop and the destructor may each call it.
    if (reader_.joinable()) {
        stopReading_ = true;
        reader_.join();
    }
}

void SimulatorProcess::killAndReap() {
    // The qualified name calls the free function from peer_namespace.h, not this member.
    testing::killAndReap(pid_);
    pid_ = -1;
}

} // namespace velmor::testing

#else

namespace velmor::testing {

SimulatorProcess::~SimulatorProcess() = default;

std::string SimulatorProcess::executablePath() {
    throw std::runtime_error("rbsim runs on Linux only");
}

void SimulatorProcess::start(const std::vector<std::string>&, std::chrono::milliseconds) {
    // Called only for its exception.
    executablePath();
}

void SimulatorProcess::startInPeerNamespace(const std::vector<std::string>&,
                                            const PeerNamespaceConfig&, std::chrono::milliseconds) {
    executablePath();
}

std::string SimulatorProcess::stop(std::chrono::milliseconds) {
    throw std::runtime_error("rbsim is not running");
}

std::string SimulatorProcess::output() const {
    return {};
}

bool SimulatorProcess::waitForOutput(const std::string&, std::chrono::milliseconds) const {
    return false;
}

std::vector<std::uint16_t> SimulatorProcess::ports() const {
    return {};
}

} // namespace velmor::testing

#endif
