// The dialog's behaviour through the controller, with fake window, controls and search.
#include "app/finder_controller.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell_fakes.h"
#include "support/records.h"

namespace velmor {
namespace {

using testing::listingServer;

using Calls = std::vector<std::string>;

struct Dialog {
    testing::FakeWindow window;
    testing::FakeDeviceList list;
    ActionLog log;
    testing::LogWatch pane{log};
    testing::FakeOpener opener;
    testing::FakeTimer timer;
    testing::FakeSearch search;
    FinderController controller{window, list, log, opener, timer, search};

    Dialog() {
        window.onDestroy = [this] {
            controller.destroyed();
        };
        controller.initialise(measureLogColumnWidths(100, 460, 445, 1100));
    }

    // Runs the search that initialise() posted and waits for its pass to end.
    void runPostedSearch(const std::string& lastLine) {
        ASSERT_EQ(window.searchesPosted, 1);
        controller.searchNow();
        ASSERT_TRUE(pane.waitForText(lastLine));
    }
};

TEST(FinderController, StartsTheTimerAndPostsTheFirstSearch) {
    Dialog dialog;
    EXPECT_EQ(dialog.timer.period, std::chrono::milliseconds(10'000));
    EXPECT_TRUE(dialog.controller.logHidden());
    dialog.search.add({{listingServer("10.0.0.1", {"RB1"})}, ""});
    dialog.runPostedSearch("devices in list: 1\n");
    dialog.timer.tick();
    ASSERT_TRUE(dialog.search.waitForCalls(2));
}

TEST(FinderController, ShowAndHideLogEachActOnlyInTheOtherState) {
    Dialog dialog;
    dialog.controller.showLog();
    EXPECT_FALSE(dialog.controller.logHidden());
    dialog.controller.showLog(); // already shown
    dialog.controller.hideLog();
    EXPECT_TRUE(dialog.controller.logHidden());
    dialog.controller.hideLog(); // already hidden
    EXPECT_EQ(dialog.window.calls, (Calls{"show 1015", "hide 360"}));
}

TEST(FinderController, ClearLogEmptiesThePaneAndLeavesTheList) {
    Dialog dialog;
    dialog.search.add({{listingServer("10.0.0.1", {"RB1"})}, ""});
    dialog.runPostedSearch("devices in list: 1\n");
    dialog.controller.clearLog();
    EXPECT_EQ(dialog.pane.text(), "");
    EXPECT_EQ(dialog.list.describe().size(), 1u);
}

TEST(FinderController, CloseDestroysTheWindowAndQuitsWithZero) {
    Dialog dialog;
    dialog.controller.close();
    EXPECT_EQ(dialog.window.calls, (Calls{"destroy", "quit 0"}));
    EXPECT_TRUE(dialog.timer.stopped);
}

TEST(FinderController, DoubleClickOpensTheClickedRowsDeviceWhateverItsPosition) {
    Dialog dialog;
    // Table order RB3, RB1, RB2; the list sorts them RB1, RB2, RB3.
    dialog.search.add(
        {{listingServer("10.0.0.3", {"RB3"}), listingServer("10.0.0.1", {"RB1", "RB2"})}, ""});
    dialog.runPostedSearch("devices in list: 3\n");
    for (const int row : {2, 0, 1}) {
        dialog.controller.openRow(row);
    }
    EXPECT_EQ(
        dialog.opener.opened,
        (std::vector<std::string>{"http://10.0.0.3/", "http://10.0.0.1/", "http://10.0.0.1/"}));
    EXPECT_NE(
        dialog.pane.text().find("Doble click on RB3\nDoble click on RB1\nDoble click on RB2\n"),
        std::string::npos);
}

TEST(FinderController, OpeningNoRowOrARowWithoutEntryDoesNothing) {
    Dialog dialog;
    dialog.list.addRow(u"RBLK - X - 10.0.0.9", 77); // no entry has id 77
    for (const int row : {-1 /* none selected */, 0, 1 /* past the rows */}) {
        dialog.controller.openRow(row);
    }
    EXPECT_TRUE(dialog.opener.opened.empty());
    EXPECT_EQ(dialog.pane.text(), "");
}

// A row's record and texts, and the diagnosis, come from the latest search.
TEST(FinderController, AnswersTheLabsQuestionsFromTheLatestSearch) {
    Dialog dialog;
    EXPECT_EQ(dialog.controller.diagnosisText(), "No search has finished yet.\n");
    dialog.search.add({{listingServer("10.0.0.3", {"RB3"})}, ""});
    dialog.runPostedSearch("devices in list: 1\n");
    EXPECT_NE(dialog.controller.diagnosisText().find("Servers found: 1; devices listed: 1\n"),
              std::string::npos)
        << dialog.controller.diagnosisText();
    const std::string details = dialog.controller.rowDetails(0);
    EXPECT_NE(details.find("Serial: RB3\nAddress: 10.0.0.3\nServer uid: RB3;\n"), std::string::npos)
        << details;
    using Field = FinderController::RowField;
    EXPECT_EQ(dialog.controller.rowText(0, Field::address), "10.0.0.3");
    EXPECT_EQ(dialog.controller.rowText(0, Field::serial), "RB3");
    for (const int none : {-1, 1}) {
        EXPECT_EQ(dialog.controller.rowDetails(none), "");
        EXPECT_EQ(dialog.controller.rowText(none, Field::serial), std::nullopt);
    }
}

// A host is asked, beside multicast, from the next search on; one that cannot be asked is
// refused with the reason. An address needs no resolver and is answered at once; a name
// is looked up off the caller's thread.
TEST(FinderController, AskedHostsAreLookedUpAndJoinTheNextSearches) {
    Dialog dialog;
    dialog.runPostedSearch("No devices connected");
    for (const char* host : {"10.0.0.9", " 10.0.0.9\t" /* as typed; kept once */}) {
        dialog.controller.askHost(host);
        EXPECT_EQ(dialog.window.nextLookup(), "10.0.0.9: ");
    }
    // Refused without asking a resolver, which a test must not depend on (rbfind's tests
    // refuse a name that does not resolve, in a namespace of their own).
    dialog.controller.askHost("10.0.0.0/21");
    EXPECT_NE(dialog.window.nextLookup().find("10.0.0.0/21: subnet '10.0.0.0/21' is too large"),
              std::string::npos);
#ifndef _WIN32
    // The system's hosts file names localhost: no network is asked. (Under Wine on a busy
    // machine a lookup thread was once seen to start over a minute late.)
    dialog.controller.askHost(" localhost ");
    EXPECT_EQ(dialog.window.nextLookup(), "localhost: ");
    EXPECT_EQ(dialog.controller.askedHosts(), (std::vector<std::string>{"10.0.0.9", "127.0.0.1"}));
#else
    EXPECT_EQ(dialog.controller.askedHosts(), std::vector<std::string>{"10.0.0.9"});
#endif
    dialog.controller.searchNow();
    ASSERT_TRUE(dialog.search.waitForCalls(2));
    const std::vector<SearchOptions> seen = dialog.search.settings();
    EXPECT_TRUE(seen.front().additionalHosts.empty());
    EXPECT_EQ(seen.back().additionalHosts, dialog.controller.askedHosts());
    EXPECT_TRUE(seen.back().unicastHosts.empty()); // multicast goes on as well
}

} // namespace
} // namespace velmor
