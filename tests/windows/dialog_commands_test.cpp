// The dialog's message tables: which WM_COMMAND and WM_SYSCOMMAND ask the controller for
// what, and which are left alone.
#include "app/win32/dialog_commands.h"

#include <gtest/gtest.h>

#include "resources/resource_ids.h"

namespace velmor::win32 {
namespace {

// One row of the table. id and notification are the low and high words of WM_COMMAND's wParam, and
// name labels a failing row.
struct CommandCase {
    const char* name;
    WORD id;
    WORD notification;
    DialogIntention intention;
};

// Commands the controller must not act on, such as a selection change, Enter, Escape, the log
// pane's focus notice and an unknown id, all map to none. Search answers both a click and a posted
// command with notification 0. Context-menu items arrive with notification 0.
TEST(DialogCommands, EveryCommandIdAsksForItsIntentionAndNoOther) {
    for (const CommandCase& c : {
             CommandCase{"double click", IDC_DEVICE_LIST, LBN_DBLCLK,
                         DialogIntention::openSelectedRow},
             CommandCase{"selection change", IDC_DEVICE_LIST, LBN_SELCHANGE, DialogIntention::none},
             CommandCase{"Hide log", IDC_HIDE_LOG, BN_CLICKED, DialogIntention::hideLog},
             CommandCase{"Search RBLKs", IDC_SEARCH, BN_CLICKED, DialogIntention::searchNow},
             CommandCase{"the posted first search", IDC_SEARCH, 0, DialogIntention::searchNow},
             CommandCase{"Clear log", IDC_CLEAR_LOG, BN_CLICKED, DialogIntention::clearLog},
             CommandCase{"Exit", IDC_EXIT, BN_CLICKED, DialogIntention::close},
             // The context menu: "Open web page" is the double click.
             CommandCase{"Open web page", IDM_OPEN_PAGE, 0, DialogIntention::openSelectedRow},
             CommandCase{"Copy address", IDM_COPY_ADDRESS, 0, DialogIntention::copyAddress},
             CommandCase{"Copy serial", IDM_COPY_SERIAL, 0, DialogIntention::copySerial},
             CommandCase{"Details...", IDM_DETAILS, 0, DialogIntention::showDetails},
             CommandCase{"Ask a host...", IDM_ASK_HOST, 0, DialogIntention::askHost},
             CommandCase{"Why is nothing listed?", IDM_WHY_NOTHING, 0,
                         DialogIntention::showDiagnosis},
             CommandCase{"Enter", IDOK, 0, DialogIntention::none},
             CommandCase{"Escape", IDCANCEL, 0, DialogIntention::none},
             CommandCase{"the log pane's own", IDC_LOG, EN_SETFOCUS, DialogIntention::none},
             CommandCase{"unknown", 999, 0, DialogIntention::none},
         }) {
        // MAKEWPARAM packs the id into the low word and the notification into the high word, the
        // way WM_COMMAND delivers them.
        EXPECT_EQ(commandIntention(MAKEWPARAM(c.id, c.notification)), c.intention) << c.name;
    }
}

TEST(DialogCommands, SystemMenuShowsTheLogAndEveryCloseClosesTheRestIsTheSystems) {
    EXPECT_EQ(systemCommandIntention(IDM_SHOW_LOG), DialogIntention::showLog);
    EXPECT_EQ(systemCommandIntention(SC_CLOSE), DialogIntention::close);
    // Low bits added to SC_CLOSE are ignored, so a close with extra bits still closes.
    EXPECT_EQ(systemCommandIntention(SC_CLOSE | 3), DialogIntention::close); // icon double click
    // Move, minimize, restore and the keyboard menu map to none, so the dialog asks the controller
    // for nothing.
    for (const WPARAM theSystems :
         {WPARAM{SC_MOVE}, WPARAM{SC_MINIMIZE}, WPARAM{SC_RESTORE}, WPARAM{SC_KEYMENU}}) {
        EXPECT_EQ(systemCommandIntention(theSystems), DialogIntention::none) << theSystems;
    }
}

} // namespace
} // namespace velmor::win32
