#include "heightmap/InterruptCleanup.h"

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

char tempPath[PATH_MAX + 64];
std::atomic<bool> armed{false};
constexpr int handledSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void onInterrupt(int sig) {
    const int savedErrno = errno;
    if (armed.load()) {
        ::unlink(tempPath);
    }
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
    ~SignalBlock() { pthread_sigmask(SIG_SETMASK, &previousMask, nullptr); }

private:
    sigset_t previousMask;
};

} // namespace

void installInterruptCleanup() {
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

int createRegisteredTempFile(std::string& pathTemplate) {
    if (pathTemplate.size() >= sizeof tempPath) {
        errno = ENAMETOOLONG;
        return -1;
    }
    SignalBlock block;
    const int fd = ::mkostemp(pathTemplate.data(), O_CLOEXEC);
    if (fd >= 0) {
        std::memcpy(tempPath, pathTemplate.c_str(), pathTemplate.size() + 1);
        armed.store(true);
    }
    return fd;
}

void unregisterTempFile() {
    armed.store(false);
}

} // namespace kestavo::map
