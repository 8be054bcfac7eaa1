#include "app/DisplayCheck.h"

#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <thread>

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

bool holdDisplay(int patienceMs) {
    // No server named at all: waiting would not bring one.
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) {
        return false;
    }
    // Never closed: the connection's only job is to keep the server from resetting.
    Display* display = nullptr;
    return retryFor([&display] { return (display = XOpenDisplay(nullptr)) != nullptr; }, patienceMs,
                    50);
}
