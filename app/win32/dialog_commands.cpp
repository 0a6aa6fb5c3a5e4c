/*
 * Maps the dialog's command messages to intentions without acting on them: commandIntention
 * switches on the control or menu id, and systemCommandIntention on the system command.
 */
#include "app/win32/dialog_commands.h"

#include "resources/resource_ids.h"

namespace velmor::win32 {

DialogIntention commandIntention(WPARAM wParam) {
    switch (LOWORD(wParam)) {
    // Only a double click counts; selection changes and the list's other notifications give none.
    case IDC_DEVICE_LIST:
        return HIWORD(wParam) == LBN_DBLCLK ? DialogIntention::openSelectedRow
                                            : DialogIntention::none;
    case IDC_HIDE_LOG:
        return DialogIntention::hideLog;
    case IDC_SEARCH:
        return DialogIntention::searchNow;
    case IDC_CLEAR_LOG:
        return DialogIntention::clearLog;
    case IDC_EXIT:
        return DialogIntention::close;
    case IDM_OPEN_PAGE:
        return DialogIntention::openSelectedRow;
    case IDM_COPY_ADDRESS:
        return DialogIntention::copyAddress;
    case IDM_COPY_SERIAL:
        return DialogIntention::copySerial;
    case IDM_DETAILS:
        return DialogIntention::showDetails;
    case IDM_ASK_HOST:
        return DialogIntention::askHost;
    case IDM_WHY_NOTHING:
        return DialogIntention::showDiagnosis;
    default:
        return DialogIntention::none; // IDOK and IDCANCEL too: Enter and Escape do nothing
    }
}

DialogIntention systemCommandIntention(WPARAM wParam) {
    // The low four bits are masked off, so 0xF063 & 0xFFF0 is 0xF060, SC_CLOSE.
    if ((wParam & 0xFFF0) == SC_CLOSE) {
        return DialogIntention::close;
    }
    // The whole low word is compared, so none of its bits are masked.
    return (wParam & 0xFFFF) == IDM_SHOW_LOG ? DialogIntention::showLog : DialogIntention::none;
}

} // namespace velmor::win32
