#include "heightmap/InputFile.h"

#include "cli/Errors.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestavo::map {

InputFile::InputFile(const std::string& path) : filePath(path) {
    // O_NONBLOCK so that naming a FIFO fails at once instead of waiting for a writer.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        throw MapError("cannot open " + path + ": " + std::strerror(errno));
    }
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        throw MapError(path + " is not a regular file");
    }
    byteCount = static_cast<std::uint64_t>(info.st_size);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
}

InputFile::~InputFile() {
    ::close(fd);
}

std::size_t InputFile::read(void* buffer, std::size_t count) {
    for (;;) {
        const ssize_t got = ::read(fd, buffer, count);
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            throw MapError("cannot read " + filePath + ": " + std::strerror(errno));
        }
    }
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
