// The dialog's message tables: what a WM_COMMAND (a button, the device list or its
// context menu) and a WM_SYSCOMMAND of IDD_MAIN ask of the finder's controller. The dialog
// procedure performs the answer.
#pragma once

#include <windows.h>

namespace velmor::win32 {

enum class DialogIntention {
    none,
    searchNow,
    openSelectedRow,
    showLog,
    hideLog,
    clearLog,
    close,
    // The device list's context menu: on the selected row, then anywhere on the list.
    copyAddress,
    copySerial,
    showDetails,
    askHost,
    showDiagnosis,
};

// WM_COMMAND, by the low word of wParam; the notification code in the high word counts
// only for the device list, whose double click (LBN_DBLCLK) opens the selected row, as
// the context menu's "Open web page" does. IDOK and IDCANCEL (Enter and Escape) and
// unknown ids ask for nothing.
DialogIntention commandIntention(WPARAM wParam);

// WM_SYSCOMMAND: "Show log" (IDM_SHOW_LOG, compared whole) and SC_CLOSE (the close box,
// Alt+F4, the menu's "Close"; the system uses the low four bits of its own commands, so a
// double click on the window's icon closes with 0xF063). None for what the window system
// does itself (move, minimise, restore), which the dialog leaves to default processing.
DialogIntention systemCommandIntention(WPARAM wParam);

} // namespace velmor::win32
