#include "platform/FileSystem.h"

#include <windows.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <io.h>
#include <sys/stat.h>

// Over the C runtime's descriptors, which move at most 2 GiB - 1 bytes a call.

namespace kestavo::map::platform {
namespace {

constexpr std::size_t largestTransfer = std::size_t{1} << 30;

std::error_code lastError() {
    return {errno, std::generic_category()};
}

unsigned transferSize(std::size_t size) {
    return static_cast<unsigned>(size > largestTransfer ? largestTransfer : size);
}

} // namespace

const char* pathSeparators() {
    return "/\\";
}

PathKind pathKind(const std::string& name) {
    // Names are UTF-8 (the manifest's code page); a path made from a plain string would read
    // them in the legacy code page.
    const auto path = std::filesystem::u8path(name);
    std::error_code error;
    const auto link = std::filesystem::symlink_status(path, error);
    if (error || !std::filesystem::exists(link)) {
        return PathKind::Missing;
    }
    const auto target = std::filesystem::status(path, error);
    if (std::filesystem::is_symlink(link) && (error || !std::filesystem::exists(target))) {
        return PathKind::DanglingLink;
    }
    return std::filesystem::is_directory(target) ? PathKind::Folder : PathKind::Other;
}

std::string linkTarget(const std::string& path) {
    std::error_code error;
    return std::filesystem::read_symlink(std::filesystem::u8path(path), error).u8string();
}

std::error_code makeFolders(const std::string& folder, std::string& failed) {
    // The library knows drive letters and \\server\share roots, which are no folders to make.
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::u8path(folder), error);
    if (error) {
        failed = folder;
    }
    return error;
}

FileHandle createUniqueFile(std::string& pathTemplate, std::error_code& error) {
    // _mktemp_s names a file that does not exist yet; _O_EXCL makes taking it atomic, so a
    // name another process took in between is tried again with fresh letters.
    const std::string original = pathTemplate;
    for (int attempt = 0; attempt < 100; ++attempt) {
        pathTemplate = original;
        if (_mktemp_s(pathTemplate.data(), pathTemplate.size() + 1) != 0) {
            error = lastError();
            return noFile;
        }
        const int fd =
            _open(pathTemplate.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY | _O_NOINHERIT,
                  _S_IREAD | _S_IWRITE);
        if (fd >= 0) {
            return fd;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    error = lastError();
    return noFile;
}

std::size_t writeSome(FileHandle file, const void* data, std::size_t size, std::error_code& error) {
    const int done = _write(file, data, transferSize(size));
    if (done < 0) {
        error = lastError();
        return 0;
    }
    return static_cast<std::size_t>(done);
}

std::error_code flushToDisk(FileHandle file) {
    return _commit(file) == 0 ? std::error_code() : lastError();
}

std::error_code closeFile(FileHandle file) {
    return _close(file) == 0 ? std::error_code() : lastError();
}

std::error_code replaceFile(const std::string& from, const std::string& to) {
    // rename() refuses an existing target; MoveFileEx replaces it in one step.
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return {};
    }
    return {static_cast<int>(GetLastError()), std::system_category()};
}

void syncFolder(const std::string& /*folder*/) {
    // MOVEFILE_WRITE_THROUGH has already made the move durable.
}

void removeFile(const char* path) {
    DeleteFileA(path);
}

FileHandle openForReading(const std::string& path, std::error_code& error) {
    const int fd = _open(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) {
        error = lastError();
    }
    return fd;
}

bool regularFileSize(FileHandle file, std::uint64_t& size) {
    struct _stat64 info = {};
    if (_fstat64(file, &info) != 0 || !(info.st_mode & _S_IFREG)) {
        return false;
    }
    size = static_cast<std::uint64_t>(info.st_size);
    return true;
}

std::size_t readSome(FileHandle file, void* buffer, std::size_t size, std::error_code& error) {
    const int got = _read(file, buffer, transferSize(size));
    if (got < 0) {
        error = lastError();
        return 0;
    }
    return static_cast<std::size_t>(got);
}

} // namespace kestavo::map::platform
