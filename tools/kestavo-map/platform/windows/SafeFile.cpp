/*
 * Keeps an output file either whole or absent through two fields: fd is at or above 0 while bytes
 * can still be written, and a non-empty tempPath marks a temporary file that still has to be
 * removed. The constructor sets both, write() may run repeatedly, and commit() ends the sequence
 * by clearing both. Without a commit, the destructor deletes the temporary file and leaves the
 * target as it was. writeFileSafely() runs the whole sequence for bytes already in memory.
 */
#include "heightmap/SafeFile.h"

#include "cli/Errors.h"
#include "heightmap/InterruptCleanup.h"

#include <windows.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <io.h>
#include <system_error>

// The Windows counterpart of heightmap/SafeFile.cpp: the same temporary file beside the target,
// flushed to disk and moved over the target on commit(). Windows' rename refuses an existing
// target, so the move is MoveFileEx's, which replaces it in one step.

namespace kestavo::map {

namespace {

// Both separators count, so "maps/dat.raw" gives "maps", a bare "dat.raw" gives "." and "\dat.raw"
// keeps its root slash.
std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

void makeFolders(const std::string& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        throw MapError("cannot make the folder " + folder + ": " + error.message());
    }
}

std::string lastWindowsError() {
    return std::system_category().message(static_cast<int>(GetLastError()));
}

} // namespace

SafeFile::SafeFile(const std::string& target, MissingFolders folders) : targetPath(target) {
    if (target.empty()) {
        throw MapError("the output file name is empty");
    }
    std::error_code error;
    if (std::filesystem::is_directory(target, error)) {
        throw MapError("cannot write " + target + ": it is a folder");
    }
    if (folders == MissingFolders::Make) {
        makeFolders(folderOf(target));
    }
    tempPath = target + ".tmp-XXXXXX";
    fd = createRegisteredTempFile(tempPath);
    if (fd < 0) {
        // Copied at once, because building the message may change errno.
        const int failure = errno;
        throw MapError("cannot create " + target + ": " + std::strerror(failure) +
                       (failure == ENOENT && folders == MissingFolders::Fail
                            ? " (--parents makes the missing folders)"
                            : ""));
    }
}

SafeFile::~SafeFile() {
    discard();
}

// Can be called repeatedly, as each half clears its own marker. The descriptor closes first,
// because Windows does not delete a file that the C runtime still holds open.
void SafeFile::discard() {
    if (fd >= 0) {
        _close(fd);
        fd = -1;
    }
    if (!tempPath.empty()) {
        DeleteFileA(tempPath.c_str());
        unregisterTempFile();
        tempPath.clear();
    }
}

void SafeFile::fail(const std::string& what) {
    // Read before discard(), whose own calls can overwrite errno.
    const std::string reason = std::strerror(errno);
    discard();
    throw MapError("cannot write " + targetPath + ": " + what + reason);
}

void SafeFile::write(const void* data, std::size_t size) {
    if (fd < 0) {
        throw MapError("cannot write " + targetPath + ": the file is already closed");
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        // _write returns an int, so a 3 GiB buffer goes out in pieces of at most 1 GiB; the loop
        // also carries on after a short write.
        const unsigned chunk = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
        const int done = _write(fd, bytes, chunk);
        if (done < 0) {
            fail("");
        }
        bytes += done;
        size -= static_cast<std::size_t>(done);
    }
}

void SafeFile::commit() {
    if (fd < 0) {
        throw MapError("cannot write " + targetPath + ": the file is already closed");
    }
    if (_commit(fd) != 0) {
        fail("");
    }
    const int closing = fd;
    // Cleared before closing, so that discard() inside fail() cannot close the same descriptor
    // twice.
    fd = -1;
    if (_close(closing) != 0) {
        fail("");
    }
    if (!MoveFileExA(tempPath.c_str(), targetPath.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        // Fetched before discard(), whose DeleteFileA can replace the last error.
        const std::string reason = lastWindowsError();
        discard();
        throw MapError("cannot write " + targetPath + ": cannot replace it: " + reason);
    }
    unregisterTempFile();
    tempPath.clear();
}

void writeFileSafely(const std::string& target, const std::vector<unsigned char>& bytes,
                     MissingFolders folders) {
    SafeFile file(target, folders);
    file.write(bytes.data(), bytes.size());
    file.commit();
}

} // namespace kestavo::map
