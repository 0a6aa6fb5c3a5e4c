// The main dialog on Windows: its dialog procedure and the entry point's steps, over the
// shell's FinderController.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace velmor::win32 {

// The dialog procedure of IDD_MAIN.
INT_PTR CALLBACK MainDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The whole program: creates the dialog, starts the console capture, shows the window,
// runs the message loop and gives the exit code (1 when the dialog cannot be created).
// `arguments` (UTF-8, after the program's name) may ask hosts with --host; any other
// argument is ignored.
int runFinder(HINSTANCE instance, int showCommand, const std::vector<std::string>& arguments);

} // namespace velmor::win32
