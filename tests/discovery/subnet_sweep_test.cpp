/*
 * Checks how a subnet sweep is paced and split. It checks how many datagrams are due at a given
 * time since the search began, and how many one late tick may send. It also checks how a subnet's
 * host addresses are cut into parts of at most 128, each with its own text.
 */
#include "discovery/subnet_sweep.h"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velmor {
namespace {

using namespace std::chrono_literals;

// A /22 on both ports, less the first address of each of its parts (asked at once).
constexpr std::size_t slash22Datagrams = 2 * (1022 - 8);

TEST(SweepPace, SixtyFourEveryTenMillisecondsFromTheStart) {
    struct Due {
        std::chrono::steady_clock::duration elapsed;
        std::size_t total;
        std::size_t due;
    };
    // Each 10 ms step adds 64, and the start counts as the first step. So 9999 us still gives 64,
    // 10 ms gives 128, and 310 ms gives 32 steps, 2048, capped at the total of 2000. A negative
    // time counts as the start, and the largest duration yields the total without overflowing.
    for (const Due& c : std::vector<Due>{{0ms, 2000, 64},
                                         {9999us, 2000, 64},
                                         {10ms, 2000, 128},
                                         {-5ms, 2000, 64}, // a clock that went back
                                         {0ms, 10, 10},
                                         {0ms, 0, 0},
                                         {310ms, 2000, 2000},
                                         {24h, 2000, 2000},
                                         {std::chrono::steady_clock::duration::max(), 5, 5}}) {
        EXPECT_EQ(sweepDatagramsDue(c.elapsed, c.total), c.due)
            << std::chrono::duration_cast<std::chrono::microseconds>(c.elapsed).count() << " us";
    }
    // A /22 has left within the first 500 ms of a search, and not in one burst.
    EXPECT_EQ(sweepDatagramsDue(320ms, slash22Datagrams), slash22Datagrams);
    // slash22Datagrams is 2028. At 300 ms, 31 steps give 1984, still short of it; at 320 ms, 33
    // steps give 2112, past it.
    EXPECT_LT(sweepDatagramsDue(300ms, slash22Datagrams), slash22Datagrams);
}

// A batch is what is due minus what was sent, never above sweepLargestBurst. At 100 ms eleven
// steps make 704 due, so 640 already sent leaves 64. At 1 s the total of 2000 caps what is due,
// leaving 10 after 1990.
TEST(SweepPace, ALateTickCatchesUpInBoundedBursts) {
    EXPECT_EQ(sweepBatch(0ms, 0, 2000), 64U);
    EXPECT_EQ(sweepBatch(5ms, 64, 2000), 0U);
    EXPECT_EQ(sweepBatch(10ms, 64, 2000), 64U);
    EXPECT_EQ(sweepBatch(100ms, 64, 2000), sweepLargestBurst); // 640 due, 128 at once
    EXPECT_EQ(sweepBatch(100ms, 640, 2000), 64U);              // ahead of time: one tick's
    EXPECT_EQ(sweepBatch(1s, 1990, 2000), 10U);
    EXPECT_EQ(sweepBatch(1s, 2000, 2000), 0U);
}

TEST(SweepParts, OneSocketPerPortAsksAtMost128Addresses) {
    struct Case {
        const char* subnet;
        std::vector<SweepPart> parts;
        std::vector<std::string> texts;
    };
    const auto subnet = [](const char* text) {
        return *parseSweepSubnet(text).subnet;
    };
    for (const Case& c : std::vector<Case>{
             {"10.20.0.0/25", {{0, 126}}, {"10.20.0.0/25"}},
             {"10.20.0.0/24",
              {{0, 128}, {128, 254}},
              {"10.20.0.1-10.20.0.128", "10.20.0.129-10.20.0.254"}},
             {"10.20.4.0/22",
              {{0, 128},
               {128, 256},
               {256, 384},
               {384, 512},
               {512, 640},
               {640, 768},
               {768, 896},
               {896, 1022}},
              {"10.20.4.1-10.20.4.128", "10.20.4.129-10.20.5.0", "10.20.5.1-10.20.5.128",
               "10.20.5.129-10.20.6.0", "10.20.6.1-10.20.6.128", "10.20.6.129-10.20.7.0",
               "10.20.7.1-10.20.7.128", "10.20.7.129-10.20.7.254"}},
             {"10.20.0.7/32", {{0, 1}}, {"10.20.0.7/32"}},
         }) {
        SCOPED_TRACE(c.subnet);
        const std::vector<SweepPart> parts = sweepParts(subnet(c.subnet));
        EXPECT_EQ(parts, c.parts);
        std::vector<std::string> texts;
        for (const SweepPart& part : parts) {
            texts.push_back(sweepPartText(subnet(c.subnet), part));
        }
        EXPECT_EQ(texts, c.texts);
    }
}

} // namespace
} // namespace velmor
