#include "heightmap/InterruptCleanup.h"

#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

// The Windows counterpart of heightmap/InterruptCleanup.cpp: Ctrl-C, Ctrl-Break and closing the
// console window reach a handler thread instead of a signal, which removes the file the same way.

namespace kestavo::map {

namespace {

char tempPath[MAX_PATH + 64];
std::atomic<bool> armed{false};

BOOL WINAPI onInterrupt(DWORD /*event*/) {
    if (armed.exchange(false)) {
        DeleteFileA(tempPath);
    }
    return FALSE; // the default handler then ends the process as usual
}

} // namespace

void installInterruptCleanup() {
    SetConsoleCtrlHandler(onInterrupt, TRUE);
}

int createRegisteredTempFile(std::string& pathTemplate) {
    if (pathTemplate.size() >= sizeof tempPath) {
        errno = ENAMETOOLONG;
        return -1;
    }
    // _mktemp_s names a file that does not exist yet; _O_EXCL makes taking it atomic, so a
    // name another process took in between is tried again with fresh letters.
    const std::string original = pathTemplate;
    for (int attempt = 0; attempt < 100; ++attempt) {
        pathTemplate = original;
        if (_mktemp_s(pathTemplate.data(), pathTemplate.size() + 1) != 0) {
            return -1;
        }
        const int fd =
            _open(pathTemplate.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY | _O_NOINHERIT,
                  _S_IREAD | _S_IWRITE);
        if (fd >= 0) {
            std::memcpy(tempPath, pathTemplate.c_str(), pathTemplate.size() + 1);
            armed.store(true);
            return fd;
        }
        if (errno != EEXIST) {
            return -1;
        }
    }
    return -1;
}

void unregisterTempFile() {
    armed.store(false);
}

} // namespace kestavo::map
