/*
 * Subclasses one control: the constructor stores the hook in GWLP_USERDATA and swaps in procedure,
 * keeping the control's own procedure in own. procedure sends each message to intercept, which
 * hands on what it does not take through passOn. unhook gives the control back its own procedure,
 * either from the destructor or on WM_NCDESTROY, whichever comes first.
 */
#include "app/win32/control_hook.h"

#include <utility>

namespace velmor::win32 {

ControlHook::ControlHook(HWND control, Intercept handler)
    : window(control), intercept(std::move(handler)) {
    // Set before the procedure is swapped, so the first message procedure receives already finds
    // the hook.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    own = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&procedure)));
}

ControlHook::~ControlHook() {
    unhook();
}

void ControlHook::unhook() {
    // Restored only while ours is still the installed procedure; otherwise a procedure put in
    // front of it later would be thrown away.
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
        // Copied first, because unhook clears own.
        const WNDPROC controlsOwn = hook->own;
        hook->unhook();
        return CallWindowProcW(controlsOwn, window, message, wParam, lParam);
    }
    return hook->intercept(message, wParam, lParam);
}

LRESULT ControlHook::passOn(UINT message, WPARAM wParam, LPARAM lParam) const {
    // Once the control is destroyed nothing is left to hand on to.
    return own != nullptr ? CallWindowProcW(own, window, message, wParam, lParam) : 0;
}

} // namespace velmor::win32
