// The shell's list and log pane over real Win32 controls (under Wine): the sorted list
// box with its item data, and the multi-line edit showing the action log, whose built-in
// limit of 32,767 characters would otherwise stop the log long before its own cap.
#include "app/win32/win32_controls.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/action_log.h"
#include "app/shell_fakes.h"

namespace velmor::win32 {
namespace {

struct Control {
    HWND window;
    Control(const wchar_t* windowClass, DWORD style)
        : window(CreateWindowExW(0, windowClass, L"", style, 0, 0, 200, 200, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr)) {}
    ~Control() { DestroyWindow(window); }
};

// Serves the window messages of this thread until `done` holds; false if that takes
// longer than a minute, so that a fault cannot hang the test.
template <typename Done> bool serveUntil(const Done& done) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp) {
            return false;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&message);
        }
    }
    return true;
}

// Runs `body` on a thread of its own, as the finder's worker calls the controls, while
// this thread serves the controls' messages until the body has ended and `settled` holds.
template <typename Body, typename Settled> void asWorker(const Body& body, const Settled& settled) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
        body();
        done = true;
    });
    EXPECT_TRUE(serveUntil([&] { return done.load() && settled(); }));
    worker.join();
}

TEST(Win32Controls, ListBoxSortsIgnoringCaseAndKeepsItemDataUntilTheDialogEnds) {
    Control box(L"LISTBOX", LBS_SORT | LBS_HASSTRINGS | LBS_NOTIFY);
    ASSERT_NE(box.window, nullptr);
    DialogLife life;
    ListBoxControl list(box.window, life);
    EXPECT_EQ(list.addString(u"RBLK - RB0102 - 10.0.0.2"), 0);
    EXPECT_EQ(list.addString(u"rblk - RB0101 - 10.0.0.1"), 0);
    EXPECT_EQ(list.addString(u"RBLK - RB0103 - 10.0.0.3"), 2);
    list.setItemData(0, 7);
    list.setItemData(2, -5);
    EXPECT_EQ(list.itemData(0), 7);
    EXPECT_EQ(list.itemData(2), -5);
    EXPECT_EQ(list.itemData(9), DeviceListControl::listError);
    list.deleteString(1);
    EXPECT_EQ(list.count(), 2);

    life.end();
    EXPECT_EQ(list.addString(u"after"), DeviceListControl::listError);
    EXPECT_EQ(list.count(), DeviceListControl::listError);
}

// A list box out of room answers LB_ADDSTRING with LB_ERRSPACE; the adapter hands that
// value on, so the pass reports it and retries the row.
WNDPROC listBoxProcedure = nullptr;
LRESULT CALLBACK outOfRoom(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == LB_ADDSTRING) {
        return LB_ERRSPACE;
    }
    return CallWindowProcW(listBoxProcedure, window, message, wParam, lParam);
}

TEST(Win32Controls, ListBoxOutOfRoomGivesItsOwnFailure) {
    Control box(L"LISTBOX", LBS_SORT | LBS_HASSTRINGS);
    ASSERT_NE(box.window, nullptr);
    listBoxProcedure = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(box.window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&outOfRoom)));
    DialogLife life;
    ListBoxControl list(box.window, life);
    EXPECT_EQ(list.addString(u"RBLK - RB1 - 10.0.0.1"), DeviceListControl::listErrorSpace);
    EXPECT_EQ(list.count(), 0);
}

// Setting item data and deleting rows from another thread are queued; every later call
// must still see them made, in order, as a plain list does.
TEST(Win32Controls, ListChangesFromAnotherThreadComeBeforeItsLaterCalls) {
    Control box(L"LISTBOX", WS_VISIBLE | LBS_SORT | LBS_HASSTRINGS | WS_VSCROLL);
    ASSERT_NE(box.window, nullptr);
    DialogLife life;
    ListBoxControl list(box.window, life);
    velmor::testing::FakeDeviceList plain;
    asWorker(
        [&] {
            for (int round = 0; round < 60; ++round) {
                // Distinct rows, added out of order.
                const auto letter = [](int at) {
                    return static_cast<char16_t>(u'A' + at);
                };
                const std::u16string row = u"RBLK - RB" +
                                           std::u16string(1, letter(round * 7 % 26)) +
                                           std::u16string(1, letter(round / 26));
                for (DeviceListControl* control : {static_cast<DeviceListControl*>(&list),
                                                   static_cast<DeviceListControl*>(&plain)}) {
                    control->setItemData(control->addString(row), round);
                    if (round % 3 == 2) {
                        control->deleteString(round % 5);
                    }
                }
                ASSERT_EQ(list.count(), plain.count()) << "round " << round;
            }
            for (int row = 0; row < plain.count(); ++row) {
                EXPECT_EQ(list.itemData(row), plain.itemData(row)) << "row " << row;
            }
        },
        [] { return true; });
}

std::wstring paneText(HWND pane) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(pane)) + 1, L'\0');
    text.resize(
        static_cast<std::size_t>(GetWindowTextW(pane, text.data(), static_cast<int>(text.size()))));
    return text;
}

// What another thread writes reaches the pane later, in steps; once caught up the pane's
// text is the log's, across its cuts and a clear, and a message that reads the pane's
// text is answered once the pane has caught up.
TEST(Win32Controls, LogPaneFromAnotherThreadEndsAsTheLog) {
    Control pane(L"EDIT", WS_VISIBLE | ES_MULTILINE | ES_READONLY | WS_VSCROLL);
    ASSERT_NE(pane.window, nullptr);
    DialogLife life;
    ActionLog log;
    const EditLogPane edit(pane.window, life, log);
    asWorker(
        [&] {
            // Past the log's cap, in pieces of 20 to 320 lines.
            for (int i = 0; i < 150; ++i) {
                if (i == 50 || i == 60) {
                    SendMessageW(pane.window, WM_GETTEXTLENGTH, 0, 0);
                    ASSERT_TRUE(edit.caughtUp());
                }
                std::u16string piece;
                for (int line = 0; line < 20 + i * 7919 % 300; ++line) {
                    piece += std::u16string(60, static_cast<char16_t>(u'a' + (i + line) % 26));
                    piece += u"\r\n";
                }
                log.append(piece, false);
                if (i == 30) {
                    log.clear();
                }
            }
        },
        [&] { return edit.caughtUp(); });
    EXPECT_GT(log.extent().begin, 0u);
    const std::u16string expected = log.text();
    EXPECT_TRUE(paneText(pane.window) == std::wstring(expected.begin(), expected.end()));
}

TEST(Win32Controls, LogPaneHoldsMoreThanTheEditDefaultAndEndsEveryLineWhereAsked) {
    Control pane(L"EDIT", ES_MULTILINE | ES_READONLY | ES_WANTRETURN | WS_VSCROLL);
    ASSERT_NE(pane.window, nullptr);
    DialogLife life;
    ActionLog log;
    const EditLogPane edit(pane.window, life, log);
    // The log's cap (1,048,576 characters) must be the pane's only bound.
    EXPECT_GT(static_cast<std::uint64_t>(SendMessageW(pane.window, EM_GETLIMITTEXT, 0, 0)),
              std::uint64_t{ActionLog::capacity + ActionLog::cutLength});
    const std::u16string line(98, u'a');
    for (int i = 0; i < 500; ++i) { // 50,000 characters, beyond the default 32,767
        log.append(line, true);
    }
    log.append(u"last\n", false);
    const std::wstring all = paneText(pane.window);
    EXPECT_EQ(all.size(), 50'005u);
    EXPECT_EQ(all.substr(49'993), L"aaaaa\r\nlast\n");

    log.clear();
    EXPECT_EQ(paneText(pane.window), L"");
    life.end();
    log.append(u"after the dialog", true);
    EXPECT_EQ(paneText(pane.window), L""); // the pane is left alone once the dialog goes
}

} // namespace
} // namespace velmor::win32
