// The action log: its text, its cap and its history's positions, and appends from two
// threads that never split a line.
#include "app/action_log.h"

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/wide_text.h"

namespace velmor {
namespace {

struct LogCase {
    std::string name;
    std::size_t before; // characters in the log: the oldest 262,144 are 'o', the rest 'n'
    bool clearFirst;
    std::u16string text;
    bool lineEnd;
    std::size_t after;     // characters in the log afterwards ...
    std::u16string ending; // ... which end with this
    std::uint64_t begin;   // the log's first position afterwards
};

void PrintTo(const LogCase& c, std::ostream* out) {
    *out << c.name;
}

class Log : public ::testing::TestWithParam<LogCase> {};

TEST_P(Log, AppendsWholeAndCutsTheOldestQuarterOnlyPastTheCapacity) {
    const LogCase& c = GetParam();
    ActionLog log;
    const std::size_t old = std::min(c.before, ActionLog::cutLength);
    log.append(std::u16string(old, u'o'), false);
    log.append(std::u16string(c.before - old, u'n'), false);
    if (c.clearFirst) {
        log.clear();
    }
    log.append(c.text, c.lineEnd);
    const std::u16string text = log.text();
    EXPECT_EQ(text.size(), c.after);
    ASSERT_GE(text.size(), c.ending.size());
    EXPECT_EQ(text.substr(text.size() - c.ending.size()), c.ending);
    EXPECT_EQ(text.find(u'o') != std::u16string::npos, c.before > 0 && c.begin == 0);
    EXPECT_EQ(log.extent(), (ActionLog::Extent{c.begin, c.begin + c.after}));
}

const std::u16string six(6, u'a');
const std::u16string seven(7, u'a');

INSTANTIATE_TEST_SUITE_P(
    Cases, Log,
    ::testing::Values(
        LogCase{"WithALineEnd", 3, false, u"line", true, 9, u"oline\r\n", 0},
        LogCase{"WithoutALineEnd", 3, false, u"line\n", false, 8, u"line\n", 0},
        LogCase{"EmptyAddsNotEvenTheLineEnd", 3, false, u"", true, 3, u"ooo", 0},
        LogCase{"TextStopsAtANul", 0, false, std::u16string(u"ab\0cd", 5), true, 4, u"ab\r\n", 0},
        LogCase{"ALeadingNulAddsNothing", 0, false, std::u16string(u"\0cd", 3), true, 0, u"", 0},
        LogCase{"FillsToTheCapacity", 1'048'570, false, six, false, 1'048'576, six, 0},
        LogCase{"OneMoreCuts", 1'048'570, false, seven, false, 786'433, u"n" + seven, 262'144},
        LogCase{"TheLineEndIsNotCounted", 1'048'570, false, six, true, 1'048'578, six + u"\r\n", 0},
        LogCase{"ALongTextIntoAnEmptyLog", 0, false, std::u16string(1'048'577, u'a'), false,
                1'048'577, u"aa", 0},
        LogCase{"AFullLogIsCutEvenForOneCharacter", 1'048'576, false, u"a", true, 786'435,
                u"na\r\n", 262'144},
        LogCase{"ClearEmptiesAndKeepsThePositions", 10, true, u"x", false, 1, u"x", 10}),
    [](const auto& param) { return param.param.name; });

// A line and its line end are one step: another thread's text never comes between them,
// also while the cap cuts the log.
TEST(ActionLog, ThreadsAppendingLinesAtOnceNeverSplitOne) {
    constexpr int writers = 4;
    constexpr int linesEach = 60'000;
    ActionLog log;
    std::latch together(writers); // all write at once
    std::vector<std::thread> threads;
    for (int writer = 0; writer < writers; ++writer) {
        threads.emplace_back([&log, &together, name = static_cast<char16_t>(u'A' + writer)] {
            together.arrive_and_wait();
            for (int i = 0; i < linesEach; ++i) {
                log.append(std::u16string(8, name) + decimalText(i), true);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_GT(log.extent().begin, 0u); // cut at least once
    const std::string text = narrowText(log.text());
    std::size_t start = text.find("\r\n") + 2; // the first line may be cut
    int lines = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        const std::string line = text.substr(start, end - start);
        ASSERT_TRUE(line.size() > 8 && line.find_first_not_of(line[0]) == 8 &&
                    line.find_first_not_of("0123456789", 8) == std::string::npos)
            << "a split line: " << line;
        ++lines;
    }
    EXPECT_EQ(start, text.size());
    EXPECT_GT(lines, 50'000); // what the cut left
}

} // namespace
} // namespace velmor
