// The lab's actions in the Windows dialog, each in its native form: the device list's
// context menu, the clipboard, and small modal dialogs from the resource script for
// "Ask a host...", a device's details and "Why is nothing listed?". What they show and do
// is the shell's (FinderController); these only present it. On the dialog's thread.
#pragma once

#include <windows.h>

#include <string>

#include "app/finder_controller.h"

namespace velmor::win32 {

class LabDialogs {
public:
    // `owner` is the main dialog, `list` its device list.
    LabDialogs(HINSTANCE module, HWND dialog, HWND deviceList, FinderController& controller)
        : instance(module), owner(dialog), list(deviceList), finder(controller) {}

    // WM_CONTEXTMENU from the list at `position` (screen coordinates; -1 from the
    // keyboard, which opens it at the selected row). A click on a row selects it and the
    // menu holds the row's actions; below the rows, only "Ask a host..." and "Why is
    // nothing listed?". Returns the command chosen (a WM_COMMAND id), or 0 for none.
    UINT deviceMenu(LPARAM position);

    // The selected row's address or serial on the clipboard, as Unicode text.
    void copyRowText(int row, FinderController::RowField field);
    // The row's record in the "Details" dialog; nothing for a row without a device.
    void showDetails(int row);
    // "Why is nothing listed?": the latest search's diagnosis, with "Copy" and "Close".
    void showDiagnosis();
    // "Ask a host...", its field holding `given`; the host is resolved by the controller,
    // off this thread.
    void askHost(const std::u16string& given);
    // A host the controller could not ask (FinderWindow::hostLookedUp): the reason, then
    // the question again with the text given.
    void hostRefused(const std::string& host, const std::string& reason);

private:
    // Shows `text` in the read-only dialog `templateId` (IDD_DETAILS, IDD_DIAGNOSIS).
    void showText(int templateId, const std::string& text);

    HINSTANCE instance;
    HWND owner;
    HWND list;
    FinderController& finder;
};

// Puts `text` on the clipboard as CF_UNICODETEXT; false when the clipboard is not to be
// had.
bool copyToClipboard(HWND owner, const std::u16string& text);

} // namespace velmor::win32
