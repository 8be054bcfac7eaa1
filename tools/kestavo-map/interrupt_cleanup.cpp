/*
 * Deletes the registered temporary file when a signal ends the process. Creating the file stores
 * its path and then sets a flag, and the handler unlinks the path only while the flag is set.
 * There is one slot, so a second registration replaces the first.
 */
#include "interrupt_cleanup.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <unistd.h>

namespace kestavo::map {
namespace {

char g_tempPath[PATH_MAX + 64];
std::atomic<bool> g_armed{false};
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void onInterrupt(int sig) {
    const int savedErrno = errno;
    if (g_armed.load()) {
        ::unlink(g_tempPath);
    }
    // The signal stays blocked while its handler runs, so the raise takes effect on return, and
    // the default action then ends the process.
    std::signal(sig, SIG_DFL);
    errno = savedErrno;
    std::raise(sig);
}

class SignalBlock {
public:
    SignalBlock() {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : kSignals) {
            sigaddset(&set, sig);
        }
        pthread_sigmask(SIG_BLOCK, &set, &old_);
    }
    ~SignalBlock() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

private:
    sigset_t old_;
};

} // namespace

void installInterruptCleanup() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : kSignals) {
        struct sigaction previous {};
        // A signal ignored by whoever started us (nohup, background jobs) stays ignored.
        if (sigaction(sig, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN) {
            sigaction(sig, &action, nullptr);
        }
    }
}

int createRegisteredTempFile(std::string& pathTemplate) {
    // Equal length is refused too, as the terminating null needs a byte.
    if (pathTemplate.size() >= sizeof g_tempPath) {
        errno = ENAMETOOLONG;
        return -1;
    }
    // A signal between creation and registration would leave the file behind; held back, it
    // arrives once the path is stored.
    SignalBlock block;
    const int fd = ::mkostemp(pathTemplate.data(), O_CLOEXEC);
    if (fd >= 0) {
        std::memcpy(g_tempPath, pathTemplate.c_str(), pathTemplate.size() + 1);
        g_armed.store(true);
    }
    return fd;
}

void unregisterTempFile() {
    g_armed.store(false);
}

} // namespace kestavo::map
