/*
 * Checks the network namespace helpers that the other tests use. inNewNetworkNamespace runs a body
 * in a child inside a network namespace of its own and brings the body's test results back to the
 * caller, turning an exception, a crash or a run past its timeout into a non-fatal failure.
 * runInNewNetworkNamespace instead returns a status and output text, and reports a throwing or
 * hung body as failed. When namespaces cannot be made, both tests skip with the reason given.
 */
#include "support/netns.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velmor::testing {
namespace {

using namespace std::chrono_literals;
using Type = ::testing::TestPartResult::Type;

struct BodyCase {
    const char* name;
    std::function<void()> body;
    int results; // 0 or 1
    Type type;
    std::string message; // part of the result's
    // The limit handed to the helper; only the Hang case shortens it.
    std::chrono::milliseconds timeout = 60s;
};

void PrintTo(const BodyCase& c, std::ostream* out) {
    *out << c.name;
}

class InNewNetworkNamespace : public ::testing::TestWithParam<BodyCase> {};

// What the body reports arrives as the test's own result, with the body's file and line;
// what ends the body unasked is a failure at the caller's line.
TEST_P(InNewNetworkNamespace, ReportsWhatTheBodyReports) {
    const BodyCase& c = GetParam();
    std::string why;
    if (!canMakeNetworkNamespaces(&why)) {
        GTEST_SKIP() << why;
    }
    ::testing::TestPartResultArray results;
    {
        // Captures everything reported while the body runs, so the failures the cases provoke
        // don't fail this test; the scope closes before the checks so that they report as usual.
        const ::testing::ScopedFakeTestPartResultReporter capture(&results);
        inNewNetworkNamespace(c.body, {.timeout = c.timeout});
    }
    ASSERT_EQ(results.size(), c.results);
    if (c.results == 1) {
        const auto& result = results.GetTestPartResult(0);
        EXPECT_EQ(result.type(), c.type);
        EXPECT_NE(std::string(result.message()).find(c.message), std::string::npos)
            << result.message();
        // Holds in every case, crash and hang included, since the bodies and the call that reports
        // for them are both in this file.
        EXPECT_STREQ(result.file_name(), __FILE__);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, InNewNetworkNamespace,
    ::testing::Values(
        // Loopback is up, and the namespace is the body's own: its link names are free.
        BodyCase{"Passes",
                 [] {
                     runCommand("ip link add v0 type veth peer name v1");
                     const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
                     sockaddr_in loopback{};
                     loopback.sin_family = AF_INET;
                     loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                     EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&loopback), sizeof loopback),
                               0);
                     ::close(fd);
                 },
                 0, Type::kSuccess, ""},
        BodyCase{"Expectation", [] { EXPECT_EQ(1, 2) << "one is not two"; }, 1,
                 Type::kNonFatalFailure, "one is not two"},
        BodyCase{"AssertionEndsTheBody",
                 [] {
                     // ASSERT returns from the body, so the ADD_FAILURE below never runs and only
                     // one result arrives.
                     ASSERT_TRUE(false) << "stop";
                     ADD_FAILURE() << "not reached";
                 },
                 1, Type::kFatalFailure, "stop"},
        BodyCase{"FailureOnAnotherThread",
                 [] { std::thread([] { ADD_FAILURE() << "from a thread"; }).join(); }, 1,
                 Type::kNonFatalFailure, "from a thread"},
        BodyCase{"Skip", [] { GTEST_SKIP() << "not here"; }, 1, Type::kSkip, "not here"},
        BodyCase{"Exception", [] { throw std::runtime_error("boom"); }, 1, Type::kNonFatalFailure,
                 "the body threw: boom"},
        BodyCase{"Crash", [] { std::abort(); }, 1, Type::kNonFatalFailure,
                 "the namespace child died"},
        BodyCase{"Hang", [] { ::pause(); }, 1, Type::kNonFatalFailure,
                 "did not end within 300 ms and was killed", 300ms}),
    [](const auto& param) { return std::string(param.param.name); });

// The older helper, which the benchmark uses: a body's failure or hang must come back as
// a failed run, bounded.
TEST(Netns, ReportsBodyFailureAndBoundsHangs) {
    using Status = NamespaceRun::Status;
    // A thrown exception comes back as a failed run, with its message as the output.
    const NamespaceRun thrown =
        runInNewNetworkNamespace([]() -> std::string { throw std::runtime_error("boom"); });
    if (thrown.status == Status::skipped) {
        GTEST_SKIP() << thrown.output;
    }
    EXPECT_EQ(thrown.status, Status::failed);
    EXPECT_EQ(thrown.output, "boom");

    const NamespaceRun hung = runInNewNetworkNamespace(
        [] {
            ::pause();
            // Never reached: pause waits until the child is killed at the 300 ms bound.
            return std::string("late");
        },
        300ms);
    EXPECT_EQ(hung.status, Status::failed);
    // The wording differs from inNewNetworkNamespace's timeout message.
    EXPECT_EQ(hung.output, "the namespace child timed out and was killed");
}

} // namespace
} // namespace velmor::testing
