/*
 * Reads regular files through a POSIX descriptor that InputFile holds from constructor to
 * destructor, turning failures into MapError with the path in the message. readWholeFile() relies
 * on readExactly(), which repeats read() until the count is met.
 */
#include "file_io.h"

#include "errors.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestavo::map {

InputFile::InputFile(const std::string& path) : path_(path) {
    // O_NONBLOCK so that naming a FIFO fails at once instead of waiting for a writer.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) {
        throw MapError("cannot open " + path + ": " + std::strerror(errno));
    }
    struct stat info {};
    // Checks the open descriptor, not the path, so the file examined is the one read. The
    // destructor does not run when a constructor throws, so the descriptor has to be closed here
    // first.
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd_);
        throw MapError(path + " is not a regular file");
    }
    size_ = static_cast<std::uint64_t>(info.st_size);
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
}

InputFile::~InputFile() {
    ::close(fd_);
}

// May return fewer bytes than asked, and 0 at the end of the file; a call interrupted by a signal
// is repeated.
std::size_t InputFile::read(void* buffer, std::size_t count) {
    for (;;) {
        const ssize_t got = ::read(fd_, buffer, count);
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            throw MapError("cannot read " + path_ + ": " + std::strerror(errno));
        }
    }
}

void InputFile::readExactly(void* buffer, std::size_t count) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (count > 0) {
        const std::size_t got = read(bytes, count);
        if (got == 0) {
            throw MapError("cannot read " + path_ + ": the file ended early");
        }
        // After a short read of 4 out of 10 bytes, the next round asks for the remaining 6, placed
        // behind them.
        bytes += got;
        count -= got;
    }
}

std::vector<unsigned char> readWholeFile(const std::string& path, std::uint64_t maxBytes) {
    InputFile file(path);
    // Compared before the buffer is allocated, so an oversized file costs no memory.
    if (file.size() > maxBytes) {
        throw MapError(path + " is too large (" + std::to_string(file.size()) + " bytes)");
    }
    std::vector<unsigned char> bytes(static_cast<std::size_t>(file.size()));
    file.readExactly(bytes.data(), bytes.size());
    return bytes;
}

} // namespace kestavo::map
