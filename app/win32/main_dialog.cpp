#include "app/win32/main_dialog.h"

#include <objbase.h>

#include <KVLogger>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/dialog_layout.h"
#include "app/finder_session.h"
#include "app/wide_text.h"
#include "app/win32/dialog_commands.h"
#include "app/win32/lab_dialogs.h"
#include "app/win32/win32_controls.h"
#include "app/window_arguments.h"
#include "finder/device_search.h"
#include "resources/resource_ids.h"

namespace velmor::win32 {

namespace {

// The process's dialog and what serves it. Made in WM_INITDIALOG and ended by the entry
// point after the message loop.
struct Dialog {
    Dialog(HINSTANCE instance, HWND window)
        : handle(window), list(GetDlgItem(window, IDC_DEVICE_LIST), life), timer(window),
          frame(window), session(frame, list, opener, timer, search),
          logPane(GetDlgItem(window, IDC_LOG), life, session.actionLog()),
          lab(instance, window, GetDlgItem(window, IDC_DEVICE_LIST), session.controller()) {}

    FinderController& controller() { return session.controller(); }

    HWND handle;
    DialogLife life;
    ListBoxControl list;
    ShellPageOpener opener;
    DialogTimer timer;
    DialogWindow frame;
    MulticastDeviceSearch search;
    FinderSession session;
    EditLogPane logPane; // after the session, whose log it shows
    LabDialogs lab;
    LogColumnWidths widths;
    HBRUSH whiteBrush = nullptr;
};

HINSTANCE instanceHandle = nullptr;
std::unique_ptr<Dialog> dialog;

constexpr COLORREF white = RGB(255, 255, 255);

LogColumnWidths measureWidths(HWND window) {
    RECT frame{};
    RECT listFrame{};
    RECT logFrame{};
    GetWindowRect(window, &frame);
    GetWindowRect(GetDlgItem(window, IDC_DEVICE_LIST), &listFrame);
    GetWindowRect(GetDlgItem(window, IDC_LOG), &logFrame);
    return measureLogColumnWidths(frame.left, frame.right, listFrame.right, logFrame.right);
}

void initialiseDialog(HWND window) {
    const HICON icon = LoadIconW(instanceHandle, MAKEINTRESOURCEW(IDI_MAIN));
    DefDlgProcW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    dialog = std::make_unique<Dialog>(instanceHandle, window);

    const HWND listBox = GetDlgItem(window, IDC_DEVICE_LIST);
    RECT listClient{};
    GetClientRect(listBox, &listClient);
    std::array<int, 2> stops = listTabStops(listClient.right);
    SendMessageW(listBox, LB_SETTABSTOPS, stops.size(), reinterpret_cast<LPARAM>(stops.data()));
    dialog->widths = measureWidths(window);

    const HMENU systemMenu = GetSystemMenu(window, FALSE);
    InsertMenuW(systemMenu, SC_CLOSE, MF_BYCOMMAND | MF_STRING, IDM_SHOW_LOG, L"Show log");
    InsertMenuW(systemMenu, SC_CLOSE, MF_BYCOMMAND | MF_SEPARATOR, 0, nullptr);
}

INT_PTR paintWhite(HDC context) {
    SetBkColor(context, white);
    if (dialog->whiteBrush == nullptr) {
        dialog->whiteBrush = CreateSolidBrush(white);
    }
    return reinterpret_cast<INT_PTR>(dialog->whiteBrush);
}

void destroyed() {
    if (dialog->whiteBrush != nullptr) {
        DeleteObject(dialog->whiteBrush);
        dialog->whiteBrush = nullptr;
    }
    // Threads calling the controls from now on get their failure values at once.
    dialog->life.end();
    // Tells the worker to exit and posts the quit message with exit code 0.
    dialog->controller().destroyed();
}

// The selected row of the device list; LB_ERR (-1) when none is, for which the
// controller has no device.
int selectedRow() {
    return static_cast<int>(
        SendMessageW(GetDlgItem(dialog->handle, IDC_DEVICE_LIST), LB_GETCURSEL, 0, 0));
}

// What the user asked for, performed by the controller.
void perform(DialogIntention intention) {
    FinderController& finder = dialog->controller();
    switch (intention) {
    case DialogIntention::searchNow:
        finder.searchNow();
        break;
    case DialogIntention::openSelectedRow:
        finder.openRow(selectedRow());
        break;
    case DialogIntention::copyAddress:
        dialog->lab.copyRowText(selectedRow(), FinderController::RowField::address);
        break;
    case DialogIntention::copySerial:
        dialog->lab.copyRowText(selectedRow(), FinderController::RowField::serial);
        break;
    case DialogIntention::showDetails:
        dialog->lab.showDetails(selectedRow());
        break;
    case DialogIntention::askHost:
        dialog->lab.askHost({});
        break;
    case DialogIntention::showDiagnosis:
        dialog->lab.showDiagnosis();
        break;
    case DialogIntention::showLog:
        finder.showLog();
        break;
    case DialogIntention::hideLog:
        finder.hideLog();
        break;
    case DialogIntention::clearLog:
        finder.clearLog();
        break;
    case DialogIntention::close:
        finder.close();
        break;
    case DialogIntention::none:
        break;
    }
}

// Runs `ending` on another thread while this one serves the messages that the worker may
// still be sending to the list.
void serveWhile(const std::function<void()>& ending) {
    auto run = [](LPVOID parameter) -> DWORD {
        (*static_cast<const std::function<void()>*>(parameter))();
        return 0;
    };
    const HANDLE ender =
        CreateThread(nullptr, 0, run, const_cast<std::function<void()>*>(&ending), 0, nullptr);
    if (ender == nullptr) {
        return; // the process ends with its threads, as it would without this step
    }
    DWORD woken = 0;
    while ((woken = MsgWaitForMultipleObjects(1, &ender, FALSE, INFINITE, QS_SENDMESSAGE)) ==
           WAIT_OBJECT_0 + 1) {
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    if (woken != WAIT_OBJECT_0) {
        // The state the ender uses must outlive it, served or not.
        WaitForSingleObject(ender, INFINITE);
    }
    CloseHandle(ender);
}

} // namespace

INT_PTR CALLBACK MainDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_INITDIALOG && (!dialog || dialog->handle != window)) {
        return FALSE; // the messages that come before WM_INITDIALOG
    }
    switch (message) {
    case WM_INITDIALOG:
        initialiseDialog(window);
        return TRUE;
    case WM_COMMAND:
        perform(commandIntention(wParam));
        return TRUE;
    case WM_TIMER:
        // Every tick, whatever the timer, is the "Search RBLKs" command.
        dialog->timer.tick();
        return TRUE;
    case WM_CONTEXTMENU:
        if (reinterpret_cast<HWND>(wParam) != GetDlgItem(window, IDC_DEVICE_LIST)) {
            return FALSE;
        }
        perform(commandIntention(dialog->lab.deviceMenu(lParam)));
        return TRUE;
    case hostRefusedMessage:
        for (const HostRefusal& refused : dialog->frame.takeRefusals()) {
            dialog->lab.hostRefused(refused.host, refused.reason);
        }
        return TRUE;
    case WM_SYSCOMMAND: {
        const DialogIntention intention = systemCommandIntention(wParam);
        perform(intention);
        return intention != DialogIntention::none ? TRUE : FALSE;
    }
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
        return paintWhite(reinterpret_cast<HDC>(wParam));
    case WM_DESTROY:
        destroyed();
        return TRUE;
    case WM_SIZE:
    case WM_SIZING:
        return TRUE;
    default:
        return FALSE;
    }
}

int runFinder(HINSTANCE instance, int showCommand, const std::vector<std::string>& arguments) {
    instanceHandle = instance;
    // Names are resolved before the window shows, so that the first search asks them.
    const WindowArguments given = parseWindowArguments(arguments, OtherArguments::ignored);
    // ShellExecuteW may hand the page to a handler that needs COM on this thread.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    logging::setLogLevel(logging::warning);
    // WM_INITDIALOG runs inside this call: the controls and the session's parts exist, and
    // the widths are measured, when it returns.
    const HWND window =
        CreateDialogParamW(instance, MAKEINTRESOURCEW(IDD_MAIN), nullptr, MainDialogProc, 0);
    if (window == nullptr) {
        return 1;
    }
    for (const std::string& host : given.hosts) {
        dialog->controller().addHost(host);
    }
    // The worker, the timer, the first search, then the capture, whose first act writes to
    // the log pane.
    dialog->session.start(dialog->widths);
    ShowWindow(window, showCommand);
    UpdateWindow(window);
    if (!given.error.empty()) {
        // The dialog starts all the same, with the hosts that could be asked.
        MessageBoxW(window, windowText(utf16Text(given.error)).c_str(), L"RB Device Finder",
                    MB_OK | MB_ICONWARNING);
    }

    // No IsDialogMessageW: Tab, Enter and Escape do nothing in this dialog.
    MSG message{};
    BOOL got = 0;
    while ((got = GetMessageW(&message, nullptr, 0, 0)) != 0 && got != -1) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    dialog->session.end(serveWhile);
    return got == -1 ? 1 : static_cast<int>(message.wParam);
}

} // namespace velmor::win32
