#include "cli/Console.h"

#include <windows.h>

#include <conio.h>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <string>

namespace kestavo::map {

namespace {

UINT shellOutputCodePage = 0;

void restoreOutputCodePage() {
    // The runtime flushes its streams only after this: what they hold is written as UTF-8 first.
    std::fflush(nullptr);
    SetConsoleOutputCP(shellOutputCodePage);
}

bool isConsole(std::FILE* stream) {
    DWORD mode = 0;
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

// The C runtime's text mode hands a console its bytes one by one, or as characters of its own
// locale: either breaks UTF-8. Untranslated and buffered, whole lines reach the console, which
// shows line feeds as new lines all the same.
void writeUtf8Lines(std::FILE* stream) {
    if (isConsole(stream)) {
        _setmode(_fileno(stream), _O_BINARY);
        std::setvbuf(stream, nullptr, _IOFBF, 1 << 16);
    }
}

} // namespace

void prepareConsole() {
    writeUtf8Lines(stdout);
    writeUtf8Lines(stderr);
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

std::string namesUnreadable() {
    // Below UTF-8, the C runtime's and the A calls' names go through the legacy code page, in
    // which a name checked (an input, the output's folder) may not be the file then opened.
    const UINT codePage = GetACP();
    if (codePage == CP_UTF8) {
        return "";
    }
    return "this Windows passes file names to programs in code page " + std::to_string(codePage) +
           ", not UTF-8, so a name could reach another file than the one written; the map tool "
           "needs Windows 10 version 1903 or later";
}

unsigned long consoleProcessCount() {
    DWORD processes[2];
    return GetConsoleProcessList(processes, 2);
}

void waitForKey() {
    _getch();
}

} // namespace kestavo::map
