// rb-device-finder.exe: the finder's window on Windows.
#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

#include "app/wide_text.h"
#include "app/win32/main_dialog.h"
#include "app/win32/win32_controls.h"

namespace {

// The arguments after the program's name, as UTF-8, split as the C runtime splits them.
std::vector<std::string> arguments() {
    std::vector<std::string> given;
    int count = 0;
    LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (words == nullptr) {
        return given;
    }
    for (int at = 1; at < count; ++at) {
        given.push_back(velmor::utf8Text(velmor::win32::shellText(words[at])));
    }
    LocalFree(words);
    return given;
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE /*previous*/, LPSTR /*commandLine*/,
                   int showCommand) {
    return velmor::win32::runFinder(instance, showCommand, arguments());
}
