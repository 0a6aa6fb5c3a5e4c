#include "app/win32/win32_controls.h"

#include <shellapi.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "resources/resource_ids.h"

namespace velmor::win32 {

std::wstring windowText(std::u16string_view text) {
    static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide characters are UTF-16");
    return std::wstring(text.begin(), text.end());
}

namespace {

// Our timers on the controls, apart from any the controls set themselves.
constexpr UINT_PTR drawTimer = 0x5242;
constexpr UINT_PTR flushTimer = 0x5243;
// Posted to the log pane by a thread that began gathering text, and to the list by one
// that queued a change.
constexpr UINT flushMessage = WM_APP + 0x242;
constexpr UINT queuedChangesMessage = WM_APP + 0x243;

UINT periodMs() {
    return static_cast<UINT>(controlUpdatePeriod.count());
}

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// When the dialog's thread last served a call that another thread sent to a control.
thread_local steady_clock::time_point lastCallServed;

// The log pane's steps: each should take about stepBudget; none comes while calls came
// within callPause, unless the pane has waited logPatience.
constexpr milliseconds stepBudget{25};
constexpr milliseconds callPause{20};
constexpr milliseconds logPatience{500};
constexpr std::size_t smallestPiece = 512;
constexpr std::size_t largestPiece = 1 << 20;
// The position pair that selects the end of the text, (-2, -1), as the shell selects it.
constexpr std::uint32_t endOfText = UINT32_MAX - 1;

template <typename Work> steady_clock::duration measured(const Work& work) {
    const auto start = steady_clock::now();
    work();
    return steady_clock::now() - start;
}

// How much of `text` to put in at once: whole lines, as many as fit in `limit` characters,
// or the first line when it alone is longer. A line put in piece by piece would be laid
// out again for each piece.
std::size_t pieceLength(const std::wstring& text, std::size_t limit) {
    if (text.size() <= limit) {
        return text.size();
    }
    std::size_t lineEnd = text.rfind(L'\n', limit - 1);
    if (lineEnd == std::wstring::npos) {
        lineEnd = text.find(L'\n', limit);
    }
    return lineEnd == std::wstring::npos ? text.size() : lineEnd + 1;
}

} // namespace

ControlHook::ControlHook(HWND control, Intercept handler)
    : window(control), intercept(std::move(handler)) {
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    own = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&procedure)));
}

ControlHook::~ControlHook() {
    unhook();
}

void ControlHook::unhook() {
    if (own != nullptr && IsWindow(window) &&
        GetWindowLongPtrW(window, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&procedure)) {
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(own));
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    }
    own = nullptr;
}

LRESULT CALLBACK ControlHook::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* hook = reinterpret_cast<ControlHook*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (hook == nullptr || hook->own == nullptr) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    if (message == WM_NCDESTROY) {
        const WNDPROC controlsOwn = hook->own;
        hook->unhook();
        return CallWindowProcW(controlsOwn, window, message, wParam, lParam);
    }
    if (InSendMessage()) {
        lastCallServed = steady_clock::now();
    }
    return hook->intercept(message, wParam, lParam);
}

LRESULT ControlHook::passOn(UINT message, WPARAM wParam, LPARAM lParam) const {
    return CallWindowProcW(own, window, message, wParam, lParam);
}

ListBoxControl::ListBoxControl(HWND listBox, const DialogLife& life)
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
    if (message == queuedChangesMessage) {
        makeQueuedChanges();
        return 0;
    }
    if (message == WM_TIMER && wParam == drawTimer) {
        resumeDrawing();
        return 0;
    }
    // The list's own messages, LB_ADDSTRING to LB_MSGMAX: they see the list as the calls
    // made it.
    if (message >= LB_ADDSTRING && message <= 0x01B3) {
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
        if (!drawingHeld && SetTimer(list, drawTimer, periodMs(), nullptr) != 0) {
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

int ListBoxControl::selectedIndex() {
    return static_cast<int>(send(LB_GETCURSEL, 0, 0, LB_ERR));
}

EditLogControl::EditLogControl(HWND control, const DialogLife& life)
    : edit(control), dialog(life),
      hook(control, [this](UINT message, WPARAM wParam, LPARAM lParam) {
          return intercept(message, wParam, lParam);
      }) {
    // Zero asks for the largest limit a multi-line edit has (0x7FFFFFFE characters); the
    // default of 32,767 would stop the pane long before the log's cap.
    SendMessageW(edit, EM_SETLIMITTEXT, 0, 0);
    paneLength = static_cast<std::uint32_t>(hook.passOn(WM_GETTEXTLENGTH, 0, 0));
}

EditLogControl::~EditLogControl() {
    KillTimer(edit, flushTimer); // the pane may outlive us
}

std::uint32_t EditLogControl::textLength() {
    const std::lock_guard lock(state);
    return dialog.alive() ? paneLength + static_cast<std::uint32_t>(tail.size()) : 0;
}

void EditLogControl::setSelection(std::int32_t start, std::int32_t end) {
    const std::lock_guard lock(state);
    const auto total = paneLength + static_cast<std::uint32_t>(tail.size());
    // As an edit control takes them: a position below 0 or beyond the text is its end.
    const auto position = [total](std::int32_t given) {
        return given < 0 || static_cast<std::uint32_t>(given) > total
                   ? total
                   : static_cast<std::uint32_t>(given);
    };
    selectionStart = std::min(position(start), position(end));
    selectionEnd = std::max(position(start), position(end));
}

void EditLogControl::replaceSelection(std::u16string_view text) {
    // The control takes the text up to its first NUL.
    std::wstring wide = windowText(text.substr(0, text.find(u'\0')));
    const std::lock_guard lock(state);
    if (!dialog.alive()) {
        return;
    }
    const std::uint32_t caret = selectionStart + static_cast<std::uint32_t>(wide.size());
    replace(selectionStart, selectionEnd, std::move(wide));
    selectionStart = selectionEnd = caret;
    askForSteps();
}

void EditLogControl::setText(std::u16string_view text) {
    std::wstring wide = windowText(text.substr(0, text.find(u'\0')));
    const std::lock_guard lock(state);
    if (!dialog.alive()) {
        return;
    }
    // What was queued is replaced anyway.
    changes.clear();
    tail.clear();
    paneLength = static_cast<std::uint32_t>(wide.size());
    changes.push_back({0, 0, std::move(wide), true});
    selectionStart = selectionEnd = 0;
    askForSteps();
}

bool EditLogControl::caughtUp() {
    const std::lock_guard lock(state);
    return changes.empty() && tail.empty();
}

void EditLogControl::replace(std::uint32_t start, std::uint32_t end, std::wstring text) {
    if (start >= paneLength) { // all in the tail: no message needed
        tail.replace(start - paneLength, end - start, text);
        return;
    }
    // The part in the pane becomes a change there; what the range takes of the tail goes
    // at once. A change inside the pane and text added behind it come out the same in
    // either order, so the change may go in before the tail that came before it.
    const std::uint32_t paneEnd = std::min(end, paneLength);
    if (end > paneLength) {
        tail.erase(0, end - paneLength);
    }
    paneLength = paneLength - (paneEnd - start) + static_cast<std::uint32_t>(text.size());
    changes.push_back({start, paneEnd, std::move(text), false});
}

void EditLogControl::askForSteps() {
    if (!stepsAsked) {
        // Should the post fail, the next call asks again.
        stepsAsked = PostMessageW(edit, flushMessage, 0, 0) != FALSE;
    }
}

LRESULT EditLogControl::intercept(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case flushMessage:
        // The first step waits a little, so that it takes what the next calls add.
        if (SetTimer(edit, flushTimer, periodMs(), nullptr) == 0) {
            while (makeOneChange(SIZE_MAX)) {
            }
        }
        return 0;
    case WM_TIMER:
        if (wParam != flushTimer) {
            break;
        }
        step();
        return 0;
    // What reads the text sees all of it.
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
    case EM_GETLINE:
    case EM_GETLINECOUNT:
    case EM_LINEINDEX:
    case EM_LINELENGTH:
    case EM_LINEFROMCHAR:
    case EM_GETHANDLE:
        while (makeOneChange(SIZE_MAX)) {
        }
        break;
    default:
        break;
    }
    return hook.passOn(message, wParam, lParam);
}

void EditLogControl::step() {
    using std::chrono::steady_clock;
    const auto now = steady_clock::now();
    // A thread waiting on the dialog's controls goes first: while one is making calls,
    // the pane waits, though not for ever.
    if (now - lastCallServed < callPause) {
        if (postponedSince == steady_clock::time_point{}) {
            postponedSince = now;
        }
        if (now - postponedSince < logPatience) {
            SetTimer(edit, flushTimer, USER_TIMER_MINIMUM, nullptr);
            return;
        }
    }
    postponedSince = {};
    const std::size_t limit = pieceLimit;
    bool more = false;
    const auto taken = measured([&] { more = makeOneChange(limit); });
    // Larger pieces while they are cheap, smaller when one took too long.
    if (taken < stepBudget / 2) {
        pieceLimit = std::min(pieceLimit * 2, std::size_t{largestPiece});
    } else if (taken > stepBudget) {
        pieceLimit = std::max(pieceLimit / 2, std::size_t{smallestPiece});
    }
    KillTimer(edit, flushTimer);
    if (more) {
        SetTimer(edit, flushTimer, USER_TIMER_MINIMUM, nullptr);
    }
}

bool EditLogControl::makeOneChange(std::size_t limit) {
    PaneChange change;
    bool more = false;
    {
        const std::lock_guard lock(state);
        if (!changes.empty()) {
            change = std::move(changes.front());
            changes.pop_front();
        } else if (!tail.empty()) {
            // The tail's first piece becomes the pane's end: the text stays the same.
            const std::size_t length = pieceLength(tail, limit);
            change.text = tail.substr(0, length);
            tail.erase(0, length);
            change.start = endOfText;
            change.end = endOfText + 1;
            paneLength += static_cast<std::uint32_t>(length);
        } else {
            stepsAsked = false;
            return false;
        }
        more = !changes.empty() || !tail.empty();
        if (!more) {
            stepsAsked = false;
        }
    }
    apply(change);
    return more;
}

void EditLogControl::apply(const PaneChange& change) {
    // Under Wine a visible pane redraws its scroll bar at once on every change, about
    // 10 ms each time, whatever the edit's own WM_SETREDRAW says; the window's (which
    // clears WS_VISIBLE meanwhile) leaves one redraw for later, as for a hidden pane.
    const bool shown = (GetWindowLongPtrW(edit, GWL_STYLE) & WS_VISIBLE) != 0;
    if (shown) {
        DefWindowProcW(edit, WM_SETREDRAW, FALSE, 0);
    }
    if (change.whole) {
        hook.passOn(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(change.text.c_str()));
    } else {
        // Negative positions travel as their two's complement, as the control expects.
        hook.passOn(EM_SETSEL, static_cast<WPARAM>(change.start), static_cast<LPARAM>(change.end));
        hook.passOn(EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(change.text.c_str()));
    }
    if (shown) {
        DefWindowProcW(edit, WM_SETREDRAW, TRUE, 0);
        RedrawWindow(edit, nullptr, nullptr, RDW_ERASE | RDW_FRAME | RDW_INVALIDATE);
    }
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

void DialogWindow::postCommand(int commandId) {
    PostMessageW(window, WM_COMMAND, static_cast<WPARAM>(commandId), 0);
}

void DialogWindow::destroy() {
    DestroyWindow(window);
}

void DialogWindow::quit(int exitCode) {
    PostQuitMessage(exitCode);
}

} // namespace velmor::win32
