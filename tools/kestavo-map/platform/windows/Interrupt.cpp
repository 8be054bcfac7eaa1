#include "platform/Interrupt.h"

#include <windows.h>

namespace kestavo::map::platform {
namespace {

void (*interruptHook)() = nullptr;

// Ctrl-C, Ctrl-Break and closing the console window reach this on a thread of its own.
BOOL WINAPI onInterrupt(DWORD /*event*/) {
    if (interruptHook != nullptr) {
        interruptHook();
    }
    return FALSE; // the default handler then ends the process as usual
}

} // namespace

void installInterruptHook(void (*hook)()) {
    interruptHook = hook;
    SetConsoleCtrlHandler(onInterrupt, TRUE);
}

void withInterruptsHeld(const std::function<void()>& work) {
    // The handler runs on its own thread, which nothing here can hold back.
    work();
}

} // namespace kestavo::map::platform
