// The whole shell against the real search, in a network namespace of the test's own: a
// simulated instrument on loopback is listed, then removed once it stops answering.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/finder_controller.h"
#include "finder/device_search.h"
#include "shell_fakes.h"
#include "support/netns.h"
#include "support/simulator_process.h"

namespace velmor {
namespace {

std::string joined(const std::vector<std::string>& rows) {
    std::string text;
    for (const std::string& row : rows) {
        text += row + ";";
    }
    return text;
}

// The shell over fake controls and the real search, its first search started.
struct Shell {
    testing::FakeWindow window;
    testing::FakeDeviceList list;
    ActionLog log;
    testing::LogWatch pane{log};
    testing::FakeOpener opener;
    testing::FakeTimer timer;
    MulticastDeviceSearch search;
    std::unique_ptr<FinderController> controller =
        std::make_unique<FinderController>(window, list, log, opener, timer, search);

    Shell() {
        controller->initialise({});
        controller->searchNow();
    }
};

TEST(ShellInNamespace, ListsASimulatedInstrumentAndRemovesItWhenItStops) {
    testing::inNewNetworkNamespace([] {
        testing::SimulatorProcess simulator;
        simulator.start({"--serial", "RB0042", "--quiet"});

        Shell shell;
        auto& [window, list, log, pane, opener, timer, search, controller] = shell;
        ASSERT_TRUE(pane.waitForText("devices in list: 1\n")) << pane.text();
        EXPECT_EQ(joined(list.describe()), "RBLK - RB0042 - 127.0.0.1=0;");
        simulator.stop();
        timer.tick();
        ASSERT_TRUE(pane.waitForText("device to be removed: RB0042\n")) << pane.text();
        controller.reset(); // the pass ends before the worker does
        EXPECT_EQ(joined(list.describe()), "");
    });
}

// 1,000 instruments answer every search at once: every search lists them all, and none
// is taken for gone.
TEST(ShellInNamespace, ABurstOfAThousandStaysListedThroughSearches) {
    testing::inNewNetworkNamespace([] {
        testing::SimulatorProcess simulator;
        simulator.start({"--servers", "1000", "--one-per-datagram", "--quiet"});

        Shell shell;
        auto& [window, list, log, pane, opener, timer, search, controller] = shell;
        ASSERT_TRUE(pane.waitForText("devices in list: 1000\n")) << pane.text();
        for (std::size_t searches = 2; searches <= 3; ++searches) {
            timer.tick();
            ASSERT_TRUE(pane.waitForText("devices in list: 1000\n", searches)) << pane.text();
        }
        controller.reset();
        EXPECT_EQ(pane.occurrences("device to be removed"), 0U);
        EXPECT_EQ(pane.occurrences("answers dropped by the system"), 0U);
        EXPECT_EQ(list.describe().size(), 1000U);
    });
}

// The simulator joins the group only on its own loopback link, so multicast from here
// does not reach it; a host the user asks for is found all the same, beside multicast.
TEST(ShellInNamespace, AnAskedHostIsFoundWhereMulticastDoesNotReach) {
    testing::inNewNetworkNamespace([] {
        testing::SimulatorProcess simulator;
        simulator.startInPeerNamespace({"--serial", "RB0100", "--interface", "lo", "--quiet"});

        Shell shell;
        auto& [window, list, log, pane, opener, timer, search, controller] = shell;
        ASSERT_TRUE(pane.waitForText("No devices connected")) << "multicast alone: " << pane.text();
        controller->addHost("10.77.0.2");
        timer.tick();
        ASSERT_TRUE(pane.waitForText("devices in list: 1\n")) << pane.text();
        controller.reset();
        EXPECT_EQ(joined(list.describe()), "RBLK - RB0100 - 10.77.0.2=0;");
    });
}

} // namespace
} // namespace velmor
