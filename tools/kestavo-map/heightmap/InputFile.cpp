/*
 * Wraps a file descriptor whose size is taken once, on opening, and is what callers plan their
 * reads by. read() may deliver less than asked, and readExactly() repeats it until the request is
 * filled.
 */
#include "heightmap/InputFile.h"

#include "cli/Errors.h"
#include "platform/FileSystem.h"

#include <system_error>

namespace kestavo::map {

InputFile::InputFile(const std::string& path) : filePath(path) {
    std::error_code error;
    fd = platform::openForReading(path, error);
    if (fd < 0) {
        // Windows refuses to open a folder with "permission denied"; say what it is instead.
        if (platform::pathKind(path) == platform::PathKind::Folder) {
            throw MapError(path + " is not a regular file");
        }
        throw MapError("cannot open " + path + ": " + error.message());
    }
    if (!platform::regularFileSize(fd, byteCount)) {
        // The destructor does not run when a constructor throws, so the descriptor must be closed
        // here.
        platform::closeFile(fd);
        throw MapError(path + " is not a regular file");
    }
}

InputFile::~InputFile() {
    platform::closeFile(fd);
}

std::size_t InputFile::read(void* buffer, std::size_t count) {
    std::error_code error;
    const std::size_t got = platform::readSome(fd, buffer, count, error);
    if (error) {
        throw MapError("cannot read " + filePath + ": " + error.message());
    }
    return got;
}

void InputFile::readExactly(void* buffer, std::size_t count) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (count > 0) {
        const std::size_t got = read(bytes, count);
        // The file can turn out shorter than the size taken on opening; without this check the
        // loop would never end.
        if (got == 0) {
            throw MapError("cannot read " + filePath + ": the file ended early");
        }
        bytes += got;
        count -= got;
    }
}

} // namespace kestavo::map
