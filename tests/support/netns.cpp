/*
 * Runs a test body in a forked child that has moved into a fresh network namespace, and carries
 * its outcome back to the parent over a pipe. runForked is the shared core: it flushes stdio,
 * forks, hands the child callback the pipe's write end and the errno of unshare, then reads the
 * pipe until end of file and reaps the child, killing it when the deadline passes first. For
 * inNewNetworkNamespace, the child installs reporters that send every non-passing test part result
 * as an encoded record at once, and the parent decodes the records and raises them again as the
 * current test's results. runInNewNetworkNamespace uses a one-character tag before a plain text
 * instead of records.
 */
#include "support/netns.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/peer_namespace.h"

namespace velmor::testing {

namespace {

using Clock = std::chrono::steady_clock;
using ::testing::TestPartResult;

// What the child reports, one record each: a test part result of the body, or why the
// body could not run or did not end.
enum class Record : char {
    // Each kind is one character because encode writes it as a single char and decode reads it
    // back with operator>> into a char.
    fatal = 'F',
    nonFatal = 'N',
    skip = 'S',
    noNamespace = 'K', // the test is skipped
    error = 'E',       // a failure at the caller's line
};

struct Report {
    Record kind;
    std::string file;
    int line = 0;
    std::string message;
};

// Retries after EINTR and after short writes; on any other error or a zero-byte write it returns
// silently, so part of a report can be lost.
void writeAll(int fd, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        written += static_cast<std::size_t>(n);
    }
}

// "KIND LINE FILE-SIZE MESSAGE-SIZE\n", then the file name and the message.
std::string encode(const Report& report) {
    return static_cast<char>(report.kind) + (" " + std::to_string(report.line) + " ") +
           std::to_string(report.file.size()) + " " + std::to_string(report.message.size()) + "\n" +
           report.file + report.message;
}

std::vector<Report> decode(const std::string& text) {
    std::vector<Report> reports;
    std::istringstream in(text);
    char kind = 0;
    Report report{};
    std::size_t fileSize = 0;
    std::size_t messageSize = 0;
    // The header's four fields must be followed by exactly one newline, then the sized reads take
    // the file and message verbatim; parsing stops at the first header that does not read, as at
    // the end of the text.
    while (in >> kind >> report.line >> fileSize >> messageSize && in.get() == '\n') {
        report.kind = static_cast<Record>(kind);
        report.file.assign(fileSize, '\0');
        report.message.assign(messageSize, '\0');
        in.read(report.file.data(), static_cast<std::streamsize>(fileSize));
        in.read(report.message.data(), static_cast<std::streamsize>(messageSize));
        reports.push_back(report);
    }
    return reports;
}

// In the child: takes over the test results (of every thread, or of this one) and writes
// each to the parent at once, so that what failed before a crash or a hang still arrives.
class ResultForwarder : public ::testing::ScopedFakeTestPartResultReporter {
public:
    // The base class is given `unused` as its result array because the override below sends
    // results down the pipe instead of storing them there.
    ResultForwarder(int reportFd, InterceptMode mode)
        : ScopedFakeTestPartResultReporter(mode, &unused), fd(reportFd) {}

    void ReportTestPartResult(const TestPartResult& result) override {
        if (result.passed()) {
            return;
        }
        // Passed results were returned from above, so a result that is neither a fatal nor a
        // non-fatal failure is taken as a skip.
        const Record kind = result.fatally_failed()      ? Record::fatal
                            : result.nonfatally_failed() ? Record::nonFatal
                                                         : Record::skip;
        // A null file name becomes empty, which forward later places at the caller's location.
        send({kind, result.file_name() ? result.file_name() : "", result.line_number(),
              result.message()});
    }

    void send(const Report& report) {
        const std::lock_guard lock(mutex);
        writeAll(fd, encode(report));
    }

private:
    // Static, so both forwarders and all threads share it and records written concurrently are not
    // interleaved on the pipe.
    static inline std::mutex mutex;
    ::testing::TestPartResultArray unused;
    int fd;
};

bool setLoopbackUp(std::string& error) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // The comma expression sets IFF_UP and writes the flags back only after reading them
    // succeeded; errno then describes whichever call failed first.
    const bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0 &&
                    (request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP),
                     ::ioctl(fd, SIOCSIFFLAGS, &request) == 0);
    if (!up) {
        error = std::string("cannot set the loopback link up: ") + std::strerror(errno);
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return up;
}

// These unshare errors mean namespaces are not available here and lead to a skip; any other error
// is a failure.
bool unsupportedHere(int error) {
    return error == EPERM || error == EINVAL || error == ENOSYS;
}

std::string noNamespaceText(int error) {
    return "cannot create a network namespace (needs root and kernel support): " +
           std::string(std::strerror(error));
}

// Reads until end of file; false when the deadline passes first.
bool readAll(int fd, Clock::time_point deadline, std::string& text) {
    std::array<char, 4096> chunk{};
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd request{fd, POLLIN, 0};
        // Each poll waits only for the time left until the deadline, clamped at zero, so a child
        // that keeps the pipe open without writing makes this return false.
        const int ready = ::poll(&request, 1, static_cast<int>(std::max<long>(left.count(), 0)));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return false;
        }
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A read of zero bytes means every write end is closed; a read error also ends the reading
        // and counts as done.
        if (n <= 0) {
            return true;
        }
        text.append(chunk.data(), static_cast<std::size_t>(n));
    }
}

struct ChildEnd {
    std::string report;  // what the child wrote
    bool exited = false; // false: it outlived the timeout and was killed
    int status = 0;      // its wait status
};

// Forks a child that moves into a new network namespace and calls `child` with the
// write end of a pipe and the errno of that move (0 when it worked), then exits; reads
// what it writes until it ends or `timeout` passes.
ChildEnd runForked(const std::function<void(int, int)>& child, std::chrono::milliseconds timeout) {
    std::array<int, 2> fds{};
    if (::pipe2(fds.data(), O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
    }
    // Buffered output would otherwise be written by both processes.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // The child does not return into the caller: _exit skips atexit handlers and static
        // destructors, so only what the callback wrote reaches the parent.
        child(fds[1], ::unshare(CLONE_NEWNET) == 0 ? 0 : errno);
        std::fflush(nullptr);
        ::_exit(0);
    }
    // Saved before close can overwrite errno, because the fork error is thrown only after the read
    // end is closed.
    const int forkError = errno;
    ::close(fds[1]);
    ChildEnd end;
    if (pid > 0) {
        const auto deadline = Clock::now() + timeout;
        // The child is waited for only after the pipe reached end of file, both within the same
        // deadline; running out of either counts as not exited.
        end.exited =
            readAll(fds[0], deadline, end.report) && waitForExit(pid, deadline, end.status);
        if (!end.exited) {
            killAndReap(pid);
        }
    }
    ::close(fds[0]);
    if (pid < 0) {
        throw std::runtime_error(std::string("fork: ") + std::strerror(forkError));
    }
    return end;
}

// In the child: runs the body with its test results going to `fd`.
void runBody(int fd, int unshareError, const std::function<void()>& body,
             const NamespaceOptions& options) {
    std::string error;
    // Problems before the body runs are sent as records with no file, so they show at the caller's
    // line.
    if (unshareError != 0) {
        writeAll(fd, encode({unsupportedHere(unshareError) ? Record::noNamespace : Record::error,
                             "", 0, noNamespaceText(unshareError)}));
        return;
    }
    if (options.loopbackUp && !setLoopbackUp(error)) {
        writeAll(fd, encode({Record::error, "", 0, error}));
        return;
    }
    // A reporter for this thread too, which comes before a capture the test has set.
    const ResultForwarder everyThread(fd, ResultForwarder::INTERCEPT_ALL_THREADS);
    ResultForwarder forwarder(fd, ResultForwarder::INTERCEPT_ONLY_CURRENT_THREAD);
    try {
        // A fatal assertion returns from body() only; the child then exits with 0 and the failures
        // already sent are what the parent sees.
        body();
    } catch (const std::exception& exception) {
        forwarder.send({Record::error, "", 0, "the body threw: " + std::string(exception.what())});
    } catch (...) {
        forwarder.send({Record::error, "", 0, "the body threw a non-standard exception"});
    }
}

void forward(const Report& report, const std::source_location& where) {
    const bool atCaller = report.file.empty();
    const char* file = atCaller ? where.file_name() : report.file.c_str();
    const int line = atCaller ? static_cast<int>(where.line()) : report.line;
    // Skip and noNamespace both become skips; error and nonFatal become non-fatal failures.
    const TestPartResult::Type type =
        report.kind == Record::fatal ? TestPartResult::kFatalFailure
        : report.kind == Record::skip || report.kind == Record::noNamespace
            ? TestPartResult::kSkip
            : TestPartResult::kNonFatalFailure;
    GTEST_MESSAGE_AT_(file, line, report.message.c_str(), type);
}

} // namespace

void inNewNetworkNamespace(const std::function<void()>& body, const NamespaceOptions& options,
                           std::source_location where) {
    ChildEnd end;
    try {
        end = runForked([&](int fd, int error) { runBody(fd, error, body, options); },
                        options.timeout);
    } catch (const std::runtime_error& error) {
        forward({Record::error, "", 0, error.what()}, where);
        return;
    }
    // Records are raised in arrival order, before any timeout or exit-status failure is added, so
    // failures sent before a crash or a hang are still shown.
    for (const Report& report : decode(end.report)) {
        forward(report, where);
    }
    if (!end.exited) {
        forward({Record::error, "", 0,
                 "the namespace body did not end within " +
                     std::to_string(options.timeout.count()) + " ms and was killed"},
                where);
    } else if (!WIFEXITED(end.status) || WEXITSTATUS(end.status) != 0) {
        // A nonzero exit or death by a signal, as from a crash in the body, adds this failure to
        // whatever the child had already reported.
        forward({Record::error, "", 0,
                 "the namespace child died (wait status " + std::to_string(end.status) + ")"},
                where);
    }
}

// The child writes only when unshare fails, so a child that exited within 10 s with nothing
// written means namespaces can be made.
bool canMakeNetworkNamespaces(std::string* why) {
    const ChildEnd end = runForked(
        [](int fd, int error) {
            if (error != 0) {
                writeAll(fd, noNamespaceText(error));
            }
        },
        std::chrono::seconds(10));
    if (why != nullptr) {
        *why = end.report;
    }
    return end.exited && end.report.empty();
}

NamespaceRun runInNewNetworkNamespace(const std::function<std::string()>& body,
                                      std::chrono::milliseconds timeout) {
    using Status = NamespaceRun::Status;
    const ChildEnd end = runForked(
        [&body](int fd, int unshareError) {
            std::string report;
            if (unshareError != 0) {
                // The report is one tag character and a text: 'C' with the body's result, 'S' for
                // a skip, 'F' for a failure; it is written in one go at the end.
                report = unsupportedHere(unshareError) ? 'S' : 'F';
                report += noNamespaceText(unshareError);
            } else {
                try {
                    report = 'C' + body();
                } catch (const std::exception& exception) {
                    report = 'F' + std::string(exception.what());
                } catch (...) {
                    report = "Fthe body threw a non-standard exception";
                }
            }
            writeAll(fd, report);
        },
        timeout);
    if (!end.exited) {
        return {Status::failed, "the namespace child timed out and was killed"};
    }
    // An empty report means the child ended before writing anything, for example by crashing
    // inside the body.
    if (!WIFEXITED(end.status) || WEXITSTATUS(end.status) != 0 || end.report.empty()) {
        return {Status::failed, "the namespace child died without a report"};
    }
    const char tag = end.report.front();
    return {tag == 'C'   ? Status::completed
            : tag == 'S' ? Status::skipped
                         : Status::failed,
            end.report.substr(1)};
}

void runCommand(const std::string& command) {
    // std::system gives -1 when no shell could be started, else a wait status; a nonzero exit or
    // death by a signal counts as failure too.
    const int status = std::system(command.c_str());
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("command failed: " + command);
    }
}

void waitForLinkRunning(const std::string& name, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    // Both flags must be set; an interface can appear once per address, and any one matching entry
    // is enough.
    const auto wanted = static_cast<unsigned>(IFF_UP | IFF_RUNNING);
    for (;;) {
        ifaddrs* list = nullptr;
        if (::getifaddrs(&list) == 0) {
            // The list is freed on each pass before returning or sleeping again.
            const std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> owner(list, &::freeifaddrs);
            for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
                if (entry->ifa_name == name && (entry->ifa_flags & wanted) == wanted) {
                    return;
                }
            }
        }
        if (Clock::now() >= deadline) {
            throw std::runtime_error("link " + name + " did not come up and running");
        }
        // Polls every 10 ms; a failing getifaddrs is retried until the deadline.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace velmor::testing
