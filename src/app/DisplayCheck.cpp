#include "app/DisplayCheck.h"

#include "app/XServerGreeting.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

// The server's words on one line, without the line breaks and padding it may send.
std::string oneLine(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r' || c == '\0') {
            c = ' ';
        }
    }
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

} // namespace

void keepStandardStreamsOpen() {
    // In order: with the lower ones open, /dev/null takes the number that is missing.
    for (int stream = 0; stream <= 2; ++stream) {
        if (fcntl(stream, F_GETFD) == -1 && errno == EBADF) {
            const int opened = open("/dev/null", O_RDWR);
            if (opened != stream) {
                if (opened >= 0) {
                    close(opened);
                }
                return;
            }
        }
    }
}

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
    // The accepted connection is never closed: its only job is to keep the server from
    // resetting.
    XServerGreeting greeting;
    retryFor(
        [&] {
            greeting = greetXServer(name, patienceMs);
            return greeting.outcome != XServerGreeting::Outcome::Unreachable &&
                   greeting.outcome != XServerGreeting::Outcome::Dropped;
        },
        patienceMs, 50);
    switch (greeting.outcome) {
    case XServerGreeting::Outcome::Accepted:
        return {DisplayState::Held, {}};
    case XServerGreeting::Outcome::Refused:
        return {DisplayState::Refused, oneLine(greeting.reason)};
    case XServerGreeting::Outcome::Silent:
        return {DisplayState::Silent, {}};
    default:
        return {DisplayState::Missing, {}};
    }
}
