#include "app/DisplayCheck.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

// The X library writes a server's refusal straight to file descriptor 2, and nothing else tells
// a refusal from a missing server. Opens the display with that descriptor on a pipe; `said`
// receives what was written.
Display* openQuietly(std::string& said) {
    said.clear();
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        return XOpenDisplay(nullptr);
    }
    const int savedStderr = dup(2);
    if (savedStderr < 0) {
        close(ends[0]);
        close(ends[1]);
        return XOpenDisplay(nullptr);
    }
    dup2(ends[1], 2);
    close(ends[1]);
    Display* display = XOpenDisplay(nullptr);
    dup2(savedStderr, 2);
    close(savedStderr);
    char chunk[256];
    ssize_t got = 0;
    while ((got = read(ends[0], chunk, sizeof chunk)) > 0) {
        said.append(chunk, static_cast<std::size_t>(got));
    }
    close(ends[0]);
    return display;
}

// The server's words on one line, without the blank lines the library adds.
std::string oneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

} // namespace

bool retryFor(const std::function<bool()>& attempt, int patienceMs, int pauseMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patienceMs);
    while (!attempt()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
    return true;
}

DisplayHold holdDisplay(int patienceMs) {
    // No server named at all: waiting would not bring one.
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) {
        return {DisplayState::Missing, {}};
    }
    // Never closed: the connection's only job is to keep the server from resetting.
    Display* display = nullptr;
    std::string said;
    retryFor(
        [&] {
            display = openQuietly(said);
            // A server that answered with words has refused; retrying would only repeat them.
            return display != nullptr || !oneLine(said).empty();
        },
        patienceMs, 50);
    if (display) {
        return {DisplayState::Held, {}};
    }
    const std::string reason = oneLine(said);
    return {reason.empty() ? DisplayState::Missing : DisplayState::Refused, reason};
}
