#include "cli/Console.h"

#include <windows.h>

#include <conio.h>
#include <cstdlib>

namespace kestavo::map {

namespace {

UINT shellOutputCodePage = 0;

void restoreOutputCodePage() {
    SetConsoleOutputCP(shellOutputCodePage);
}

} // namespace

void prepareConsole() {
    // The code page belongs to the console, which the tool shares with the shell that started
    // it: the shell gets its own back when the tool ends.
    const UINT current = GetConsoleOutputCP();
    if (current == 0 || current == CP_UTF8) {
        return;
    }
    if (SetConsoleOutputCP(CP_UTF8)) {
        shellOutputCodePage = current;
        std::atexit(restoreOutputCodePage);
    }
}

unsigned long consoleProcessCount() {
    DWORD processes[2];
    return GetConsoleProcessList(processes, 2);
}

void waitForKey() {
    _getch();
}

} // namespace kestavo::map
