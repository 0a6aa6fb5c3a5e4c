// rbfinder-dialog-probe.exe: a test-only Windows program that looks at the running
// finder's dialog from outside, as a user's tools would, and pokes it.
//   rows                 the device list's rows, one per line (LB_GETTEXT)
//   wait-row TEXT SECS   waits until a row reads TEXT; status 1 when it does not in time
//   wait-count N SECS    waits until the list holds N rows; status 1 when it does not in time
//   wait-log TEXT SECS   waits until the log pane holds TEXT; prints how long that took,
//                        or, when it does not in time, the rows and the log's last lines
//   rect [TITLE|menu]    the window's rectangle: width height left top; or that of the
//                        window titled TITLE, or of the open menu
//   list-rect            the same for the device list
//   wait-active          waits until the dialog is the active window
//   wait-menu            waits until a menu is open
//   wait-wider WIDTH     waits until the window is wider than WIDTH pixels
//   wait-window TITLE    waits until a window titled TITLE is shown (the finder's dialogs)
//   wait-gone TITLE      waits until no window titled TITLE is shown
//   text TITLE           the text of the read-only text in the window titled TITLE
//   wait-clipboard TEXT  waits until the clipboard holds TEXT; prints what it holds when
//                        it does not in time
//   exit                 a click on "Exit"
//   log                  the log pane's text
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "resources/resource_ids.h"

namespace {

// Waits until `condition` holds, looking again every 50 ms: the state is another
// process's, and Wine tells another process only of window creation (no show, move,
// activation, menu or list events), so there is no event to wait on. The deadline only
// ends a wait that would otherwise never end; it is not a measure of speed.
template <typename Condition> bool waitFor(Condition condition, int seconds = 30) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// The finder's window, which may still be on its way: the finder starts with the probe.
HWND findDialog() {
    HWND dialog = nullptr;
    waitFor([&dialog] { return (dialog = FindWindowW(nullptr, L"RB Device Finder")) != nullptr; });
    return dialog;
}

void printWide(const std::wstring& text) {
    std::string narrow;
    for (wchar_t c : text) {
        narrow += c < 0x80 ? static_cast<char>(c) : '?';
    }
    std::printf("%s\n", narrow.c_str());
}

std::wstring rowText(HWND list, int index) {
    const LRESULT length = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length < 0) {
        return L"";
    }
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(index),
                 reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

bool hasRow(HWND dialog, const std::wstring& wanted) {
    const HWND list = GetDlgItem(dialog, IDC_DEVICE_LIST);
    const auto count = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        if (rowText(list, i) == wanted) {
            return true;
        }
    }
    return false;
}

std::wstring windowText(HWND window) {
    const auto length = static_cast<int>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0));
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const auto copied = static_cast<std::size_t>(
        SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data())));
    text.resize(std::min(copied, static_cast<std::size_t>(length)));
    return text;
}

std::wstring paneText(HWND dialog) {
    return windowText(GetDlgItem(dialog, IDC_LOG));
}

// What a failed wait saw last: the list's row count and the log's last lines.
void printLastReading(HWND dialog) {
    const HWND list = GetDlgItem(dialog, IDC_DEVICE_LIST);
    std::printf("rows in the list: %ld\nthe log's last lines:\n",
                static_cast<long>(SendMessageW(list, LB_GETCOUNT, 0, 0)));
    const std::wstring text = paneText(dialog);
    std::size_t start = text.size();
    for (int lines = 0; lines < 12 && start > 0; ++lines) {
        start = text.rfind(L'\n', start - 1);
        if (start == std::wstring::npos) {
            start = 0;
            break;
        }
    }
    printWide(text.substr(start));
}

std::wstring wide(const char* text) {
    return std::wstring(text, text + std::char_traits<char>::length(text));
}

// A shown top-level window titled `title`, or the open menu for "menu"; null when none.
HWND shownWindow(const std::wstring& title) {
    const HWND window =
        title == L"menu" ? FindWindowW(L"#32768", nullptr) : FindWindowW(nullptr, title.c_str());
    return window != nullptr && IsWindowVisible(window) != FALSE ? window : nullptr;
}

// The clipboard's Unicode text; empty when it holds none or is busy.
std::wstring clipboardText() {
    std::wstring text;
    if (OpenClipboard(nullptr) == FALSE) {
        return text;
    }
    if (const HANDLE data = GetClipboardData(CF_UNICODETEXT); data != nullptr) {
        if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data)); chars != nullptr) {
            text = chars;
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: rbfinder-dialog-probe COMMAND [ARGUMENTS]\n");
        return 2;
    }
    const std::string command = argv[1];
    const HWND dialog = findDialog();
    if (dialog == nullptr) {
        std::fprintf(stderr, "rbfinder-dialog-probe: no finder window\n");
        return 1;
    }
    if (command == "rows") {
        const HWND list = GetDlgItem(dialog, IDC_DEVICE_LIST);
        const auto count = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            printWide(rowText(list, i));
        }
    } else if (command == "wait-row" && argc == 4) {
        // Rows come from searches 10 s apart.
        return waitFor([&] { return hasRow(dialog, wide(argv[2])); }, std::atoi(argv[3])) ? 0 : 1;
    } else if (command == "wait-count" && argc == 4) {
        const LRESULT wanted = std::atol(argv[2]);
        const HWND list = GetDlgItem(dialog, IDC_DEVICE_LIST);
        return waitFor([&] { return SendMessageW(list, LB_GETCOUNT, 0, 0) == wanted; },
                       std::atoi(argv[3]))
                   ? 0
                   : 1;
    } else if (command == "wait-log" && argc == 4) {
        const std::wstring wanted = wide(argv[2]);
        const auto started = std::chrono::steady_clock::now();
        // The pane's whole text crosses processes each look: every 250 ms is enough.
        const auto seen = [&] {
            return paneText(dialog).find(wanted) != std::wstring::npos;
        };
        bool found = false;
        const auto deadline = started + std::chrono::seconds(std::atoi(argv[3]));
        while (!(found = seen()) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        if (!found) {
            std::printf("no \"%s\" in the log after %s s\n", argv[2], argv[3]);
            printLastReading(dialog);
            return 1;
        }
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - started);
        std::printf("\"%s\" in the log after %.1f s\n", argv[2],
                    static_cast<double>(took.count()) / 1000.0);
    } else if (command == "wait-wider" && argc == 3) {
        const long narrower = std::atol(argv[2]);
        return waitFor([dialog, narrower] {
            RECT frame{};
            GetWindowRect(dialog, &frame);
            return frame.right - frame.left > narrower;
        })
                   ? 0
                   : 1;
    } else if (command == "rect" || command == "list-rect") {
        HWND window = command == "rect" ? dialog : GetDlgItem(dialog, IDC_DEVICE_LIST);
        if (argc == 3 && (window = shownWindow(wide(argv[2]))) == nullptr) {
            std::fprintf(stderr, "rbfinder-dialog-probe: no window %s\n", argv[2]);
            return 1;
        }
        RECT frame{};
        GetWindowRect(window, &frame);
        std::printf("%ld %ld %ld %ld\n", frame.right - frame.left, frame.bottom - frame.top,
                    frame.left, frame.top);
    } else if (command == "wait-active") {
        return waitFor([dialog] { return GetForegroundWindow() == dialog; }) ? 0 : 1;
    } else if (command == "wait-menu") {
        // An open menu is a visible window of the system's menu class.
        return waitFor([] {
            const HWND menu = FindWindowW(L"#32768", nullptr);
            return menu != nullptr && IsWindowVisible(menu) != FALSE;
        })
                   ? 0
                   : 1;
    } else if (command == "wait-window" && argc == 3) {
        return waitFor([&] { return shownWindow(wide(argv[2])) != nullptr; }) ? 0 : 1;
    } else if (command == "wait-gone" && argc == 3) {
        return waitFor([&] { return shownWindow(wide(argv[2])) == nullptr; }) ? 0 : 1;
    } else if (command == "text" && argc == 3) {
        const HWND window = shownWindow(wide(argv[2]));
        if (window == nullptr) {
            std::fprintf(stderr, "rbfinder-dialog-probe: no window %s\n", argv[2]);
            return 1;
        }
        printWide(windowText(GetDlgItem(window, IDC_TEXT)));
    } else if (command == "wait-clipboard" && argc == 3) {
        if (!waitFor([&] { return clipboardText() == wide(argv[2]); })) {
            std::printf("the clipboard holds: ");
            printWide(clipboardText());
            return 1;
        }
    } else if (command == "exit") {
        PostMessageW(GetDlgItem(dialog, IDC_EXIT), BM_CLICK, 0, 0);
    } else if (command == "log") {
        printWide(paneText(dialog));
    } else {
        std::fprintf(stderr, "rbfinder-dialog-probe: unknown command %s\n", command.c_str());
        return 2;
    }
    return 0;
}
