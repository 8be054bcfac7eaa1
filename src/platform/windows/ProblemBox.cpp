/*
 * Joins the lines with line breaks, converts them from UTF-8 and shows them in a message box,
 * which holds the caller until it is closed.
 */
#include "app/ProblemBox.h"

#include <windows.h>

#include <string>

namespace {

std::wstring utf16(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    // This first call just measures; given an explicit size, it counts no terminating zero.
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring result(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, result.data(), length);
    return result;
}

} // namespace

void showProblemBox(sf::WindowHandle owner, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += text.empty() ? "" : "\n";
        text += line;
    }
    MessageBoxW(owner, utf16(text).c_str(), L"Kestavo", MB_OK | MB_ICONWARNING | MB_SETFOREGROUND);
}
