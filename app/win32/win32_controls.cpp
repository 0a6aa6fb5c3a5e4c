#include "app/win32/win32_controls.h"

#include <shellapi.h>

#include <string>
#include <utility>

#include "resources/resource_ids.h"

namespace velmor::win32 {

std::wstring windowText(std::u16string_view text) {
    static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide characters are UTF-16");
    return std::wstring(text.begin(), text.end());
}

std::u16string shellText(std::wstring_view text) {
    return std::u16string(text.begin(), text.end());
}

namespace {

// Our timer on the list, apart from any the list sets itself.
constexpr UINT_PTR drawTimer = 0x5242;
// Posted to the list by a thread that queued a change.
constexpr UINT queuedChangesMessage = WM_APP + 0x243;
// The list box's own messages run from LB_ADDSTRING to LB_MSGMAX, which is this on
// current Windows.
constexpr UINT lastListMessage = 0x01B3;

} // namespace

ListBoxControl::ListBoxControl(HWND listBox, DialogLife& life)
    : list(listBox), dialog(life), listThread(GetWindowThreadProcessId(listBox, nullptr)),
      hook(listBox, [this](UINT message, WPARAM wParam, LPARAM lParam) {
          return intercept(message, wParam, lParam);
      }) {}

ListBoxControl::~ListBoxControl() {
    if (drawingHeld) {
        resumeDrawing();
    }
}

LRESULT ListBoxControl::intercept(UINT message, WPARAM wParam, LPARAM lParam) {
    if (InSendMessage()) {
        dialog.noteCallServed();
    }
    if (message == queuedChangesMessage) {
        makeQueuedChanges();
        return 0;
    }
    if (message == WM_TIMER && wParam == drawTimer) {
        resumeDrawing();
        return 0;
    }
    // The list's own messages see the list as the calls made it.
    if (message >= LB_ADDSTRING && message <= lastListMessage) {
        makeQueuedChanges();
        return change(message, wParam, lParam);
    }
    return hook.passOn(message, wParam, lParam);
}

LRESULT ListBoxControl::change(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case LB_ADDSTRING:
    case LB_INSERTSTRING:
    case LB_DELETESTRING:
    case LB_RESETCONTENT:
        // Without the timer the drawing would never resume: then it is not held.
        if (!drawingHeld &&
            SetTimer(list, drawTimer, timerPeriod(controlUpdatePeriod), nullptr) != 0) {
            drawingHeld = true;
            hook.passOn(WM_SETREDRAW, FALSE, 0);
        }
        break;
    default:
        break;
    }
    return hook.passOn(message, wParam, lParam);
}

void ListBoxControl::makeQueuedChanges() {
    std::vector<Change> changes;
    {
        const std::lock_guard lock(state);
        changes.swap(queued);
        queuePosted = false;
    }
    for (const Change& queuedChange : changes) {
        change(queuedChange.message, queuedChange.wParam, queuedChange.lParam);
    }
}

void ListBoxControl::queue(Change queuedChange) {
    if (GetCurrentThreadId() == listThread) {
        send(queuedChange.message, queuedChange.wParam, queuedChange.lParam, LB_ERR);
        return;
    }
    const std::lock_guard lock(state);
    if (!dialog.alive()) {
        return;
    }
    queued.push_back(queuedChange);
    if (!queuePosted) {
        // Should the post fail, the next change asks again; the next list message makes
        // the change anyway.
        queuePosted = PostMessageW(list, queuedChangesMessage, 0, 0) != FALSE;
    }
}

void ListBoxControl::resumeDrawing() {
    KillTimer(list, drawTimer);
    drawingHeld = false;
    hook.passOn(WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
}

LRESULT ListBoxControl::send(UINT message, WPARAM wParam, LPARAM lParam, LRESULT failed) const {
    return dialog.alive() ? SendMessageW(list, message, wParam, lParam) : failed;
}

int ListBoxControl::addString(std::u16string_view text) {
    const std::wstring row = windowText(text);
    const LRESULT index = send(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row.c_str()), LB_ERR);
    // LB_ERR and LB_ERRSPACE (-2) are both failures; the caller reports which.
    return static_cast<int>(index);
}

void ListBoxControl::setItemData(int index, std::int64_t data) {
    queue({LB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(data)});
}

std::int64_t ListBoxControl::itemData(int index) {
    return static_cast<std::int64_t>(send(LB_GETITEMDATA, static_cast<WPARAM>(index), 0, LB_ERR));
}

int ListBoxControl::count() {
    return static_cast<int>(send(LB_GETCOUNT, 0, 0, LB_ERR));
}

void ListBoxControl::deleteString(int index) {
    queue({LB_DELETESTRING, static_cast<WPARAM>(index), 0});
}

void ShellPageOpener::open(std::u16string_view url) {
    const std::wstring address = windowText(url);
    ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void DialogTimer::start(std::chrono::milliseconds period, std::function<void()> tick) {
    onTick = std::move(tick);
    SetTimer(window, IDT_SEARCH, static_cast<UINT>(period.count()), nullptr);
}

void DialogTimer::stop() {
    // From another thread this fails; the timer then ends with its window.
    KillTimer(window, IDT_SEARCH);
}

void DialogTimer::tick() const {
    if (onTick) {
        onTick();
    }
}

void DialogWindow::showLogColumn(bool shown, int width) {
    for (int id = IDC_LOG_LABEL; id <= IDC_EXIT; ++id) {
        ShowWindow(GetDlgItem(window, id), shown ? SW_SHOW : SW_HIDE);
    }
    RECT frame{};
    GetWindowRect(window, &frame);
    MoveWindow(window, frame.left, frame.top, width, frame.bottom - frame.top, TRUE);
}

void DialogWindow::postSearch() {
    // The "Search RBLKs" command, served by the dialog procedure once the loop runs.
    PostMessageW(window, WM_COMMAND, IDC_SEARCH, 0);
}

void DialogWindow::destroy() {
    DestroyWindow(window);
}

void DialogWindow::quit(int exitCode) {
    PostQuitMessage(exitCode);
}

void DialogWindow::hostLookedUp(const std::string& host, const std::string& problem) {
    if (problem.empty()) {
        return; // asked from the next search on: nothing to show
    }
    {
        const std::lock_guard lock(refusalsMutex);
        refusals.push_back({host, problem});
    }
    // Should the dialog be gone, nobody is left to tell.
    PostMessageW(window, hostRefusedMessage, 0, 0);
}

std::vector<HostRefusal> DialogWindow::takeRefusals() {
    const std::lock_guard lock(refusalsMutex);
    return std::exchange(refusals, {});
}

} // namespace velmor::win32
