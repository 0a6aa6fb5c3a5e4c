/*
 * RbfindProcess spawns rbfind with separate pipes for standard output and standard error, and
 * readSome polls both pipes, appending whatever arrives to `result`. Callers construct it, may
 * wait for text or send signals, and then call finish once, which drains both pipes, reaps the
 * child and returns `result`. The destructor kills only a child that finish has not already
 * reaped.
 */
#include "rbfind_process.h"

#include "support/peer_namespace.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmor::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Resetting the descriptor to -1 makes repeated calls harmless and lets readSome tell which pipes
// have ended.
void closeFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

} // namespace

RbfindProcess::RbfindProcess(const std::vector<std::string>& args) {
    const char* other = std::getenv("RBFINDER_TEST_RBFIND");
    std::vector<std::string> command{other != nullptr ? other : RBFINDER_RBFIND_PATH};
    command.insert(command.end(), args.begin(), args.end());
    // An argument starts with '>' when rfind finds it at position 0. For example, {"--json",
    // ">/dev/full"} becomes: sh -c 'exec "$@" >/dev/full' sh <rbfind> --json. The "sh" fills $0,
    // so "$@" is exactly the program and its remaining arguments.
    if (!args.empty() && args.back().rfind('>', 0) == 0) {
        // The shell opens the file, then becomes rbfind with the other arguments.
        command.pop_back();
        command.insert(command.begin(), {"/bin/sh", "-c", "exec \"$@\" " + args.back(), "sh"});
    }
    // The time is taken before the spawn, so elapsed includes the child's startup.
    started = Clock::now();
    const ChildProcess child = spawnProcess(command, ErrorOutput::separate);
    pid = child.pid;
    outFd = child.outputFd;
    errFd = child.errorFd;
}

RbfindProcess::~RbfindProcess() {
    if (pid > 0) {
        killAndReap(pid);
    }
    closeFd(outFd);
    closeFd(errFd);
}

bool RbfindProcess::readSome(Clock::time_point deadline) {
    if (outFd < 0 && errFd < 0) {
        return false;
    }
    // poll ignores a negative descriptor, so a pipe that has already ended stays in the array
    // without ever reporting ready.
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // The remaining time is clamped at 0 because a negative timeout would make poll block without
    // limit once the deadline has passed.
    const int ready = ::poll(fds, 2, static_cast<int>(std::max<std::int64_t>(0, left.count())));
    if (ready < 0 && errno != EINTR) {
        throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
    }
    int* targets[2] = {&outFd, &errFd};
    std::string* texts[2] = {&result.out, &result.err};
    for (int i = 0; i < 2; ++i) {
        // POLLHUP and POLLERR lead to a read as well, so a closed pipe is seen through its
        // zero-byte read and then closed.
        if (ready > 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            char buffer[4096];
            const ssize_t count = ::read(*targets[i], buffer, sizeof buffer);
            if (count > 0) {
                texts[i]->append(buffer, static_cast<std::size_t>(count));
            } else if (count == 0 || errno != EINTR) {
                closeFd(*targets[i]);
            }
        }
    }
    return outFd >= 0 || errFd >= 0;
}

bool RbfindProcess::waitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
    return waitFor(result.out, text, timeout);
}

bool RbfindProcess::waitForError(const std::string& text, std::chrono::milliseconds timeout) {
    return waitFor(result.err, text, timeout);
}

bool RbfindProcess::waitFor(const std::string& collected, const std::string& text,
                            std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    // `collected` refers into `result`, so the text that readSome appends shows up here on the
    // next check.
    while (collected.find(text) == std::string::npos) {
        if (Clock::now() >= deadline || !readSome(deadline)) {
            return collected.find(text) != std::string::npos;
        }
    }
    return true;
}

void RbfindProcess::signal(int signalNumber) {
    if (pid > 0) {
        ::kill(pid, signalNumber);
    }
}

RbfindResult RbfindProcess::finish(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline && readSome(deadline)) {
    }
    int status = 0;
    // Waiting for the exit shares the same deadline as reading, so the whole call is bounded by
    // `timeout`.
    if (waitForExit(pid, deadline, status)) {
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    } else {
        killAndReap(pid);
        result.status = -1;
    }
    // Clearing the pid keeps the destructor from killing a child that has already been reaped.
    pid = -1;
    result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    closeFd(outFd);
    closeFd(errFd);
    return result;
}

RbfindResult runRbfind(const std::vector<std::string>& args, std::chrono::milliseconds timeout) {
    RbfindProcess process(args);
    return process.finish(timeout);
}

} // namespace velmor::testing
