// rbfinder-gui-bench.exe: the pass against the Win32 dialog's own list box and log edit
// (the IDD_MAIN template, the log column shown), as the finder's worker drives them
// with SendMessageW. Figures only; run it under Wine through bench/gui_bench.sh.
#include <windows.h>

#include <array>
#include <thread>

#include "app/dialog_layout.h"
#include "app/win32/win32_controls.h"
#include "bench/gui_bench.h"
#include "resources/resource_ids.h"

namespace {

// TRUE for WM_INITDIALOG and FALSE for every other message leaves all handling to the default
// dialog behaviour.
INT_PTR CALLBACK benchDialogProc(HWND, UINT message, WPARAM, LPARAM) {
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

} // namespace

int main(int argc, char** argv) {
    using namespace velmor;
    bench::BenchSetup setup;
    setup.frontEnd = "win32";
    if (!bench::parseBenchArguments(argc, argv, setup)) {
        return 2;
    }
    const HWND dialog = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_MAIN),
                                           nullptr, benchDialogProc, 0);
    if (dialog == nullptr) {
        return 1;
    }
    // Screen rectangles of the dialog, list and log, from which the log column's widths are
    // measured.
    RECT frame{}, listFrame{}, logFrame{};
    GetWindowRect(dialog, &frame);
    GetWindowRect(GetDlgItem(dialog, IDC_DEVICE_LIST), &listFrame);
    GetWindowRect(GetDlgItem(dialog, IDC_LOG), &logFrame);
    // The list's tab stops, as the finder sets them.
    const HWND listBox = GetDlgItem(dialog, IDC_DEVICE_LIST);
    RECT listClient{};
    GetClientRect(listBox, &listClient);
    std::array<int, 2> stops = listTabStops(listClient.right);
    // LB_SETTABSTOPS takes the count of stops and a pointer to them.
    SendMessageW(listBox, LB_SETTABSTOPS, stops.size(), reinterpret_cast<LPARAM>(stops.data()));
    win32::DialogWindow window(dialog);
    window.showLogColumn(
        true,
        measureLogColumnWidths(frame.left, frame.right, listFrame.right, logFrame.right).expanded);
    ShowWindow(dialog, SW_SHOW);
    UpdateWindow(dialog);

    win32::DialogLife life;
    win32::ListBoxControl list(listBox, life);
    ActionLog log;
    win32::EditLogPane pane(GetDlgItem(dialog, IDC_LOG), life, log);
    bench::StallMeter stall;
    const bench::ThreadCpuClock guiCpu;
    // Thread messages carry no window, so the ping is posted to this thread by its id.
    const DWORD guiThread = GetCurrentThreadId();
    constexpr UINT ping = WM_APP + 1;
    std::thread driver([&] {
        bench::runGuiBench(setup, {list, log, pane, stall, guiCpu,
                                   [guiThread] { PostThreadMessageW(guiThread, ping, 0, 0); },
                                   [&pane] {
                                       return pane.caughtUp();
                                   }});
        // WM_QUIT makes GetMessageW return 0 and ends the loop below; an error (-1) ends it too.
        PostThreadMessageW(guiThread, WM_QUIT, 0, 0);
    });
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        // A ping is known by its null window and WM_APP + 1; it is answered here rather than
        // dispatched, since no window procedure would see it.
        if (message.hwnd == nullptr && message.message == ping) {
            stall.answered();
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    driver.join();
    life.end();
    DestroyWindow(dialog);
    return 0;
}
