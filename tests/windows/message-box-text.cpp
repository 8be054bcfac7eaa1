// Prints the text of a message box as its player reads it, one UTF-8 line per line:
//   message-box-text.exe TITLE SECONDS
// Waits up to SECONDS for a shown dialog-class window titled TITLE; exits 1 if none comes.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string utf8(const std::wstring& text) {
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, result.data(), length, nullptr, nullptr);
    return result;
}

BOOL CALLBACK printText(HWND child, LPARAM) {
    wchar_t className[16] = {};
    GetClassNameW(child, className, 16);
    const LONG style = GetWindowLongW(child, GWL_STYLE);
    // The icon is a static control too; only the message's text is wanted.
    if (lstrcmpiW(className, L"Static") != 0 || (style & SS_TYPEMASK) == SS_ICON) {
        return TRUE;
    }
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(child)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(child, text.data(), static_cast<int>(text.size()))));
    std::string lines = utf8(text);
    for (std::size_t at = lines.find("\r\n"); at != std::string::npos; at = lines.find("\r\n")) {
        lines.erase(at, 1);
    }
    std::fwrite(lines.data(), 1, lines.size(), stdout);
    std::fputc('\n', stdout);
    return TRUE;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fputs("usage: message-box-text.exe TITLE SECONDS\n", stderr);
        return 2;
    }
    const DWORD patience = static_cast<DWORD>(_wtoi(argv[2])) * 1000;
    const DWORD start = GetTickCount();
    for (;;) {
        const HWND box = FindWindowW(L"#32770", argv[1]);
        if (box && IsWindowVisible(box)) {
            EnumChildWindows(box, printText, 0);
            return 0;
        }
        if (GetTickCount() - start > patience) {
            return 1;
        }
        Sleep(50);
    }
}
