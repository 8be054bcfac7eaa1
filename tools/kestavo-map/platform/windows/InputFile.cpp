#include "heightmap/InputFile.h"

#include "cli/Errors.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

// The Windows counterpart of heightmap/InputFile.cpp, over the C runtime's descriptors, which
// read at most 2 GiB - 1 bytes at a time.

namespace kestavo::map {

InputFile::InputFile(const std::string& path) : filePath(path) {
    fd = _open(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) {
        // Windows refuses to open a folder with "permission denied"; say what it is instead.
        struct _stat64 info = {};
        if (_stat64(path.c_str(), &info) == 0 && (info.st_mode & _S_IFDIR)) {
            throw MapError(path + " is not a regular file");
        }
        throw MapError("cannot open " + path + ": " + std::strerror(errno));
    }
    struct _stat64 info = {};
    if (_fstat64(fd, &info) != 0 || !(info.st_mode & _S_IFREG)) {
        _close(fd);
        throw MapError(path + " is not a regular file");
    }
    byteCount = static_cast<std::uint64_t>(info.st_size);
}

InputFile::~InputFile() {
    _close(fd);
}

std::size_t InputFile::read(void* buffer, std::size_t count) {
    const unsigned chunk = count > (1u << 30) ? (1u << 30) : static_cast<unsigned>(count);
    const int got = _read(fd, buffer, chunk);
    if (got < 0) {
        throw MapError("cannot read " + filePath + ": " + std::strerror(errno));
    }
    return static_cast<std::size_t>(got);
}

void InputFile::readExactly(void* buffer, std::size_t count) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (count > 0) {
        const std::size_t got = read(bytes, count);
        if (got == 0) {
            throw MapError("cannot read " + filePath + ": the file ended early");
        }
        bytes += got;
        count -= got;
    }
}

} // namespace kestavo::map
