/*
 * Keeps the name of one temporary file in static storage, with an atomic flag that says whether
 * the interrupt hook should delete it. Registering a second file replaces the first one's name.
 */
#include "heightmap/InterruptCleanup.h"

#include "platform/FileSystem.h"
#include "platform/Interrupt.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace kestavo::map {
namespace {

// Filled before the handler may read it: nothing is allocated in the handler.
char tempPath[4096 + 64];
std::atomic<bool> armed{false};

void removeTempFile() {
    // The exchange clears the flag as it tests it, so the file is removed at most once per
    // registration.
    if (armed.exchange(false)) {
        platform::removeFile(tempPath);
    }
}

} // namespace

void installInterruptCleanup() {
    platform::installInterruptHook(removeTempFile);
}

int createRegisteredTempFile(std::string& pathTemplate) {
    // Using >= leaves room for the terminating null that is copied along with the name.
    if (pathTemplate.size() >= sizeof tempPath) {
        errno = ENAMETOOLONG;
        return -1;
    }
    int fd = platform::noFile;
    std::error_code error;
    platform::withInterruptsHeld([&] {
        fd = platform::createUniqueFile(pathTemplate, error);
        if (fd >= 0) {
            std::memcpy(tempPath, pathTemplate.c_str(), pathTemplate.size() + 1);
            armed.store(true);
        }
    });
    if (fd < 0) {
        errno = error.value();
    }
    return fd;
}

void unregisterTempFile() {
    armed.store(false);
}

} // namespace kestavo::map
