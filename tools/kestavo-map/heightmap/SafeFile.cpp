/*
 * Carries out the write, commit or discard cycle of a SafeFile and explains failures that come
 * from a missing folder. An open descriptor means that writing is still possible, and a non-empty
 * tempPath means that a temporary file is still there to remove. The constructor sets both,
 * commit() gives them up one after the other, and discard() clears whichever is left. Only one
 * SafeFile should be active at a time, because the interrupt cleanup remembers a single name.
 */
#include "heightmap/SafeFile.h"

#include "cli/Errors.h"
#include "heightmap/InterruptCleanup.h"
#include "platform/FileSystem.h"

#include <cerrno>
#include <system_error>

namespace kestavo::map {
namespace {

bool isMissing(const std::error_code& error) {
    return error == std::errc::no_such_file_or_directory;
}

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of(platform::pathSeparators());
    if (slash == std::string::npos) {
        return ".";
    }
    // "maps/a.raw" gives "maps", while "/a.raw" keeps its slash and gives "/" rather than an empty
    // string.
    return path.substr(0, slash == 0 ? 1 : slash);
}

// Why a folder of the path is missing: a symbolic link to nothing, which --parents cannot make,
// or a folder that is not there. Empty when neither is found.
std::string missingFolder(const std::string& folder, MissingFolders folders) {
    const char* const separators = platform::pathSeparators();
    // The search starts at 1 so that a leading separator does not produce an empty prefix. "/a/b"
    // is tested as "/a" and then "/a/b", and the first broken prefix decides the answer.
    for (std::size_t end = folder.find_first_of(separators, 1);;
         end = folder.find_first_of(separators, end + 1)) {
        const std::string prefix = folder.substr(0, end);
        switch (platform::pathKind(prefix)) {
        case platform::PathKind::Missing:
            return folders == MissingFolders::Fail ? " (--parents makes the missing folders)" : "";
        case platform::PathKind::DanglingLink:
            return " (" + prefix + " is a symbolic link to " + platform::linkTarget(prefix) +
                   ", which does not exist; make that folder or give another)";
        default:
            break;
        }
        if (end == std::string::npos) {
            return "";
        }
    }
}

void makeFolders(const std::string& folder) {
    std::string failed;
    const std::error_code error = platform::makeFolders(folder, failed);
    if (error) {
        throw MapError("cannot make the folder " + failed + ": " + error.message() +
                       (isMissing(error) ? missingFolder(failed, MissingFolders::Make) : ""));
    }
}

} // namespace

SafeFile::SafeFile(const std::string& target, MissingFolders folders) : targetPath(target) {
    if (target.empty()) {
        throw MapError("the output file name is empty");
    }
    if (platform::pathKind(target) == platform::PathKind::Folder) {
        throw MapError("cannot write " + target + ": it is a folder");
    }
    if (folders == MissingFolders::Make) {
        makeFolders(folderOf(target));
    }
    tempPath = target + ".tmp-XXXXXX";
    fd = createRegisteredTempFile(tempPath);
    if (fd < 0) {
        // errno carries the reason out of createRegisteredTempFile, so it is read before any other
        // call can change it.
        const std::error_code error(errno, std::generic_category());
        throw MapError("cannot create " + target + ": " + error.message() +
                       (isMissing(error) ? missingFolder(folderOf(target), folders) : ""));
    }
}

SafeFile::~SafeFile() {
    discard();
}

// Can be called repeatedly, and does nothing after a successful commit(). The file is removed
// before it is unregistered, so an interrupt between the two still finds it registered.
void SafeFile::discard() {
    if (fd >= 0) {
        platform::closeFile(fd);
        fd = -1;
    }
    if (!tempPath.empty()) {
        platform::removeFile(tempPath.c_str());
        unregisterTempFile();
        tempPath.clear();
    }
}

void SafeFile::fail(const std::string& what, const std::error_code& error) {
    const std::string reason = error.message();
    discard();
    throw MapError("cannot write " + targetPath + ": " + what + reason);
}

void SafeFile::write(const void* data, std::size_t size) {
    if (fd < 0) {
        throw MapError("cannot write " + targetPath + ": the file is already closed");
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    // A single call may write only part of the data, so the loop goes on from where it stopped.
    while (size > 0) {
        std::error_code error;
        const std::size_t done = platform::writeSome(fd, bytes, size, error);
        if (error) {
            fail("", error);
        }
        bytes += done;
        size -= done;
    }
}

void SafeFile::commit() {
    if (fd < 0) {
        throw MapError("cannot write " + targetPath + ": the file is already closed");
    }
    // The data is flushed before the replacement; otherwise a crash could leave the target's name
    // on incomplete contents.
    if (const std::error_code error = platform::flushToDisk(fd)) {
        fail("", error);
    }
    const int closing = fd;
    // Cleared before closing, so that a failed close does not make discard() close the same
    // descriptor again.
    fd = -1;
    if (const std::error_code error = platform::closeFile(closing)) {
        fail("", error);
    }
    if (const std::error_code error = platform::replaceFile(tempPath, targetPath)) {
        fail("cannot replace it: ", error);
    }
    // The temporary name no longer exists, so both the interrupt hook and the destructor must
    // forget it.
    unregisterTempFile();
    tempPath.clear();
    // Make the replacement itself durable; the data is already in place if this fails.
    platform::syncFolder(folderOf(targetPath));
}

// If write() or commit() throws, the local SafeFile's cleanup leaves the old target in place.
void writeFileSafely(const std::string& target, const std::vector<unsigned char>& bytes,
                     MissingFolders folders) {
    SafeFile file(target, folders);
    file.write(bytes.data(), bytes.size());
    file.commit();
}

} // namespace kestavo::map
