#pragma once

#include <functional>

// How the system tells a process to stop (Ctrl-C and its kin): posix/Interrupt.cpp or
// windows/Interrupt.cpp, of which the build takes one.

namespace kestavo::map::platform {

// Calls hook when the user interrupts the process, which then ends as it would have without
// it. hook runs in an interrupt handler: only calls safe there.
void installInterruptHook(void (*hook)());
// Runs work with interrupts held back until it returns, where the system can hold them.
void withInterruptsHeld(const std::function<void()>& work);

} // namespace kestavo::map::platform
