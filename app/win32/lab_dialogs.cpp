#include "app/win32/lab_dialogs.h"

#include <windowsx.h>

#include <cstring>
#include <optional>

#include "app/wide_text.h"
#include "app/win32/win32_controls.h"
#include "resources/resource_ids.h"

namespace velmor::win32 {

namespace {

// The menu's items that act on a row, before the rest: four and their separator.
constexpr int rowItems = 5;
// A host's text: the longest name the DNS allows is 253 characters.
constexpr int hostTextLimit = 255;

// The shell's lines end in "\n"; an edit control breaks lines at "\r\n" only.
std::u16string withWindowsLineEnds(std::u16string_view text) {
    std::u16string lines;
    lines.reserve(text.size() + text.size() / 32);
    for (const char16_t c : text) {
        if (c == u'\n') {
            lines.push_back(u'\r');
        }
        lines.push_back(c);
    }
    return lines;
}

std::u16string windowTextOf(HWND control) {
    const int length = GetWindowTextLengthW(control);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(control, text.data(), length + 1);
    return std::u16string(text.begin(), text.begin() + std::max(copied, 0));
}

// The read-only text dialogs: their text comes as the initialisation parameter.
INT_PTR CALLBACK textDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        const auto* text = reinterpret_cast<const std::u16string*>(lParam);
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        const HWND edit = GetDlgItem(window, IDC_TEXT);
        SendMessageW(edit, EM_SETLIMITTEXT, 0, 0); // the text decides, not the control
        SetWindowTextW(edit, windowText(*text).c_str());
        // On "Close", so that the text is not shown all selected.
        SetFocus(GetDlgItem(window, IDCANCEL));
        return FALSE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_COPY:
            copyToClipboard(window, *reinterpret_cast<const std::u16string*>(
                                        GetWindowLongPtrW(window, DWLP_USER)));
            return TRUE;
        case IDOK:
        case IDCANCEL:
            EndDialog(window, LOWORD(wParam));
            return TRUE;
        default:
            return FALSE;
        }
    default:
        return FALSE;
    }
}

// "Ask a host": the field's text comes in as the initialisation parameter and goes out
// there when OK is pressed.
INT_PTR CALLBACK askHostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        const HWND field = GetDlgItem(window, IDC_HOST);
        SendMessageW(field, EM_SETLIMITTEXT, hostTextLimit, 0);
        SetWindowTextW(field, windowText(*reinterpret_cast<const std::u16string*>(lParam)).c_str());
        return TRUE; // the field, first in the tab order, gets the focus
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            *reinterpret_cast<std::u16string*>(GetWindowLongPtrW(window, DWLP_USER)) =
                windowTextOf(GetDlgItem(window, IDC_HOST));
            EndDialog(window, IDOK);
            return TRUE;
        case IDCANCEL:
            EndDialog(window, IDCANCEL);
            return TRUE;
        default:
            return FALSE;
        }
    default:
        return FALSE;
    }
}

} // namespace

bool copyToClipboard(HWND owner, const std::u16string& text) {
    if (OpenClipboard(owner) == FALSE) {
        return false;
    }
    EmptyClipboard();
    const std::size_t bytes = (text.size() + 1) * sizeof(char16_t);
    const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    bool placed = false;
    if (memory != nullptr) {
        if (void* target = GlobalLock(memory); target != nullptr) {
            std::memcpy(target, text.c_str(), bytes);
            GlobalUnlock(memory);
            // The clipboard owns the memory once it is placed.
            placed = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
        }
        if (!placed) {
            GlobalFree(memory);
        }
    }
    CloseClipboard();
    return placed;
}

UINT LabDialogs::deviceMenu(LPARAM position) {
    POINT at{GET_X_LPARAM(position), GET_Y_LPARAM(position)};
    int row = -1;
    if (position == -1) {
        // From the keyboard: under the selected row, or at the list's corner.
        row = static_cast<int>(SendMessageW(list, LB_GETCURSEL, 0, 0));
        RECT place{};
        if (row < 0 || SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(row),
                                    reinterpret_cast<LPARAM>(&place)) == LB_ERR) {
            row = -1;
            place = RECT{};
        }
        at = {place.left, place.bottom};
        ClientToScreen(list, &at);
    } else {
        POINT inList = at;
        ScreenToClient(list, &inList);
        const LRESULT hit = SendMessageW(list, LB_ITEMFROMPOINT, 0, MAKELPARAM(inList.x, inList.y));
        RECT place{};
        // The nearest row is given for a point below the rows too: only a point on it counts.
        if (HIWORD(hit) == 0 &&
            SendMessageW(list, LB_GETITEMRECT, LOWORD(hit), reinterpret_cast<LPARAM>(&place)) !=
                LB_ERR &&
            PtInRect(&place, inList) != FALSE) {
            row = LOWORD(hit);
            SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(row), 0);
        }
    }
    const HMENU menu = LoadMenuW(instance, MAKEINTRESOURCEW(IDR_DEVICE_MENU));
    if (menu == nullptr) {
        return 0;
    }
    const HMENU items = GetSubMenu(menu, 0);
    if (row < 0) {
        for (int item = 0; item < rowItems; ++item) {
            DeleteMenu(items, 0, MF_BYPOSITION);
        }
    }
    const BOOL chosen = TrackPopupMenu(items, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x,
                                       at.y, 0, owner, nullptr);
    DestroyMenu(menu);
    return static_cast<UINT>(chosen);
}

void LabDialogs::copyRowText(int row, FinderController::RowField field) {
    if (const std::optional<std::string> text = finder.rowText(row, field)) {
        copyToClipboard(owner, utf16Text(*text));
    }
}

void LabDialogs::showDetails(int row) {
    if (const std::string details = finder.rowDetails(row); !details.empty()) {
        showText(IDD_DETAILS, details);
    }
}

void LabDialogs::showDiagnosis() {
    showText(IDD_DIAGNOSIS, finder.diagnosisText());
}

void LabDialogs::showText(int templateId, const std::string& text) {
    const std::u16string shown = withWindowsLineEnds(utf16Text(text));
    DialogBoxParamW(instance, MAKEINTRESOURCEW(templateId), owner, textDialogProc,
                    reinterpret_cast<LPARAM>(&shown));
}

void LabDialogs::askHost(const std::u16string& given) {
    std::u16string host = given;
    if (DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_ASK_HOST), owner, askHostProc,
                        reinterpret_cast<LPARAM>(&host)) == IDOK) {
        finder.askHost(utf8Text(host));
    }
}

void LabDialogs::hostRefused(const std::string& host, const std::string& reason) {
    MessageBoxW(owner, windowText(utf16Text(reason)).c_str(), L"Ask a host",
                MB_OK | MB_ICONWARNING);
    // Not when the dialog was closed meanwhile.
    if (IsWindow(owner) != FALSE) {
        askHost(utf16Text(host));
    }
}

} // namespace velmor::win32
