/*
 * Runs one hook when a stop signal arrives, then lets the signal end the process. Work that must
 * not be cut in two can hold these signals back in its own thread.
 */
#include "platform/Interrupt.h"

#include <cerrno>
#include <csignal>
#include <pthread.h>

namespace kestavo::map::platform {
namespace {

constexpr int handledSignals[] = {SIGINT, SIGTERM, SIGHUP};
void (*interruptHook)() = nullptr;

extern "C" void onInterrupt(int sig) {
    const int savedErrno = errno;
    if (interruptHook != nullptr) {
        interruptHook();
    }
    // Raised again under the default action, the signal is delivered when the handler returns, so
    // the parent sees a death by signal.
    std::signal(sig, SIG_DFL);
    errno = savedErrno;
    std::raise(sig);
}

class SignalBlock {
public:
    SignalBlock() {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : handledSignals) {
            sigaddset(&set, sig);
        }
        pthread_sigmask(SIG_BLOCK, &set, &previousMask);
    }
    // Restoring the earlier mask, rather than unblocking, keeps an outer block in force.
    ~SignalBlock() { pthread_sigmask(SIG_SETMASK, &previousMask, nullptr); }
    SignalBlock(const SignalBlock&) = delete;
    SignalBlock& operator=(const SignalBlock&) = delete;

private:
    sigset_t previousMask;
};

} // namespace

void installInterruptHook(void (*hook)()) {
    // Set before any handler is installed, so the first signal already finds it.
    interruptHook = hook;
    struct sigaction action = {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : handledSignals) {
        struct sigaction previous = {};
        // A signal ignored by whoever started us (nohup, background jobs) stays ignored.
        if (sigaction(sig, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN) {
            sigaction(sig, &action, nullptr);
        }
    }
}

void withInterruptsHeld(const std::function<void()>& work) {
    // Its destructor lets pending signals through, even when `work` throws.
    const SignalBlock block;
    work();
}

} // namespace kestavo::map::platform
