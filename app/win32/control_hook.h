// Code of ours on a control's own thread, in front of the control's window procedure.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>

namespace velmor::win32 {

// Puts a procedure of ours in front of a control's own window procedure, so that code
// runs on the control's thread in order with the messages every thread sends it. Made and
// ended on that thread; the control is given back its own procedure when the hook ends or
// the control is destroyed, whichever comes first. The control's GWLP_USERDATA is the
// hook's while it lasts.
class ControlHook {
public:
    // Sees every message first; hands on what it does not take with passOn().
    using Intercept = std::function<LRESULT(UINT message, WPARAM wParam, LPARAM lParam)>;

    ControlHook(HWND control, Intercept intercept);
    ~ControlHook();
    ControlHook(const ControlHook&) = delete;
    ControlHook& operator=(const ControlHook&) = delete;

    LRESULT passOn(UINT message, WPARAM wParam, LPARAM lParam) const;

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void unhook();
    HWND window;
    Intercept intercept;
    WNDPROC own = nullptr;
};

// How often a control changed by the thousand from other threads is drawn, or its text
// put in: often enough to look immediate, seldom enough to cost little.
inline constexpr std::chrono::milliseconds controlUpdatePeriod{30};

// A period as SetTimer takes it.
inline UINT timerPeriod(std::chrono::milliseconds period) {
    return static_cast<UINT>(period.count());
}

} // namespace velmor::win32
