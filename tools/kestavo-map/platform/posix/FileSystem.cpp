/*
 * Wraps the POSIX file calls and turns errno into error codes. Together they let a file be
 * replaced whole: create a unique file beside the target, write, flush and close it, rename it
 * over the target, then sync the folder. The calls that take an `error` argument set it only on
 * failure and don't clear it on success, so pass in an empty one.
 */
#include "platform/FileSystem.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestavo::map::platform {
namespace {

std::error_code lastError() {
    return {errno, std::generic_category()};
}

// A read or write, tried again when a signal cut it short.
template <typename Transfer> std::size_t retried(Transfer transfer, std::error_code& error) {
    for (;;) {
        const ssize_t done = transfer();
        // A short count is returned as it is, so the caller must carry on from there; only a call
        // interrupted before moving any bytes is repeated.
        if (done >= 0) {
            return static_cast<std::size_t>(done);
        }
        if (errno != EINTR) {
            error = lastError();
            return 0;
        }
    }
}

mode_t defaultFileMode() {
    // The mask can be read only by setting it, so it is put back at once. With a mask of 022 the
    // result is 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

const char* pathSeparators() {
    return "/";
}

PathKind pathKind(const std::string& path) {
    struct stat info = {};
    if (::lstat(path.c_str(), &info) != 0) {
        return PathKind::Missing;
    }
    // For a link, stat overwrites `info` with the target's details, so the folder test below
    // judges the target and not the link.
    if (S_ISLNK(info.st_mode) && ::stat(path.c_str(), &info) != 0) {
        return PathKind::DanglingLink;
    }
    return S_ISDIR(info.st_mode) ? PathKind::Folder : PathKind::Other;
}

std::string linkTarget(const std::string& path) {
    std::string target(4096, '\0');
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    // readlink adds no terminating null, so its count sets the length; a failure gives an empty
    // string.
    target.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return target;
}

std::error_code makeFolders(const std::string& folder, std::string& failed) {
    // Starting at 1 skips a leading slash: "/a/b" makes "/a", then "/a/b", where no further slash
    // is found and the whole path is taken.
    for (std::size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
        const std::string prefix = folder.substr(0, end);
        // An existing folder, even one the user may not write to, answers EEXIST.
        if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) {
            failed = prefix;
            return lastError();
        }
        if (end == std::string::npos) {
            return {};
        }
    }
}

FileHandle createUniqueFile(std::string& pathTemplate, std::error_code& error) {
    const int fd = ::mkostemp(pathTemplate.data(), O_CLOEXEC);
    if (fd < 0) {
        error = lastError();
        return noFile;
    }
    // mkstemp makes the file private; give it the permissions a plain new file would get.
    ::fchmod(fd, defaultFileMode());
    return fd;
}

std::size_t writeSome(FileHandle file, const void* data, std::size_t size, std::error_code& error) {
    return retried([&] { return ::write(file, data, size); }, error);
}

std::error_code flushToDisk(FileHandle file) {
    return ::fsync(file) == 0 ? std::error_code() : lastError();
}

std::error_code closeFile(FileHandle file) {
    return ::close(file) == 0 ? std::error_code() : lastError();
}

// rename works only within one file system, so `from` must be on the same one as `to`.
std::error_code replaceFile(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? std::error_code() : lastError();
}

void syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

void removeFile(const char* path) {
    ::unlink(path);
}

FileHandle openForReading(const std::string& path, std::error_code& error) {
    // O_NONBLOCK so that naming a FIFO fails at once instead of waiting for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = lastError();
        return noFile;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Asks the open descriptor rather than the path, so the answer is about the very file that will be
// read. `size` is left alone on false.
bool regularFileSize(FileHandle file, std::uint64_t& size) {
    struct stat info = {};
    if (::fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    size = static_cast<std::uint64_t>(info.st_size);
    return true;
}

// A return of 0 means the end of the file only if `error` is still empty.
std::size_t readSome(FileHandle file, void* buffer, std::size_t size, std::error_code& error) {
    return retried([&] { return ::read(file, buffer, size); }, error);
}

} // namespace kestavo::map::platform
