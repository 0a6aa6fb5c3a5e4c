// Network namespaces of the tests' own: nothing the code run there configures or sends
// can reach a real interface, and each run starts afresh.
#pragma once

#include <chrono>
#include <functional>
#include <source_location>
#include <string>

namespace velmor::testing {

struct NamespaceOptions {
    // Most bodies talk over loopback; some need it down (no local address at all).
    bool loopbackUp = true;
    // A body still running then is killed and the test fails.
    std::chrono::milliseconds timeout = std::chrono::seconds(60);
};

// Runs `body` in a forked child that first moves into a new network namespace (with
// only its loopback link, up unless `options` say otherwise). The body uses ordinary
// test assertions, from any of its threads: each failure, and a GTEST_SKIP, is reported
// as the current test's with its file and line, and a fatal one ends the body as usual.
// An exception out of the body, a child that dies or one that outlives the timeout is a
// failure at `where`. When no namespace can be made here (no privilege, no kernel
// support) the current test is skipped, with the reason.
void inNewNetworkNamespace(const std::function<void()>& body, const NamespaceOptions& options = {},
                           std::source_location where = std::source_location::current());

// Whether this process may make network namespaces; the reason goes to `why` when not.
bool canMakeNetworkNamespaces(std::string* why = nullptr);

struct NamespaceRun {
    enum class Status { completed, skipped, failed };
    Status status = Status::failed;
    std::string output; // what the body returned; the reason when skipped or failed
};

// The benchmark's way, whose body gives a text; tests use inNewNetworkNamespace.
// Runs `body` in a forked child that first moves into a new network namespace, which
// holds only a loopback link, down: nothing the body configures or sends can reach a
// real interface. The child reports through a pipe and exits without returning into the
// test framework, so the body must not use test assertions. Skipped when namespaces
// cannot be created here (no privilege or no kernel support); failed when the body
// throws, the child dies, or `timeout` passes (the child is then killed).
NamespaceRun runInNewNetworkNamespace(const std::function<std::string()>& body,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(30));

// For bodies: runs a shell command ("ip link set lo up"), throwing std::runtime_error
// that names it when it does not exit with 0.
void runCommand(const std::string& command);

// For bodies: waits until link `name` is up and running, which follows "ip link set up"
// asynchronously; throws std::runtime_error when `timeout` passes.
void waitForLinkRunning(const std::string& name,
                        std::chrono::milliseconds timeout = std::chrono::seconds(5));

} // namespace velmor::testing
