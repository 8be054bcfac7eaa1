#include "heightmap/SafeFile.h"

#include "cli/Errors.h"
#include "heightmap/InterruptCleanup.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestavo::map {
namespace {

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Why a folder of the path is missing: a symbolic link to nothing, which --parents cannot make,
// or a folder that is not there. Empty when neither is found.
std::string missingFolder(const std::string& folder, MissingFolders folders) {
    for (std::size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
        const std::string prefix = folder.substr(0, end);
        struct stat info = {};
        if (::lstat(prefix.c_str(), &info) != 0) {
            return folders == MissingFolders::Fail ? " (--parents makes the missing folders)" : "";
        }
        if (S_ISLNK(info.st_mode) && ::stat(prefix.c_str(), &info) != 0) {
            std::string target(4096, '\0');
            const ssize_t length = ::readlink(prefix.c_str(), target.data(), target.size());
            target.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
            std::string why = " (";
            why += prefix;
            why += " is a symbolic link to ";
            why += target;
            why += ", which does not exist; make that folder or give another)";
            return why;
        }
        if (end == std::string::npos) {
            return "";
        }
    }
}

void makeFolders(const std::string& folder) {
    for (std::size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
        const std::string prefix = folder.substr(0, end);
        // An existing folder, even one the user may not write to, answers EEXIST.
        if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) {
            const int error = errno;
            throw MapError("cannot make the folder " + prefix + ": " + std::strerror(error) +
                           (error == ENOENT ? missingFolder(prefix, MissingFolders::Make) : ""));
        }
        if (end == std::string::npos) {
            return;
        }
    }
}

mode_t defaultFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

SafeFile::SafeFile(const std::string& target, MissingFolders folders) : targetPath(target) {
    if (target.empty()) {
        throw MapError("the output file name is empty");
    }
    struct stat info = {};
    if (::stat(target.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        throw MapError("cannot write " + target + ": it is a folder");
    }
    if (folders == MissingFolders::Make) {
        makeFolders(folderOf(target));
    }
    tempPath = target + ".tmp-XXXXXX";
    fd = createRegisteredTempFile(tempPath);
    if (fd < 0) {
        const int error = errno;
        throw MapError("cannot create " + target + ": " + std::strerror(error) +
                       (error == ENOENT ? missingFolder(folderOf(target), folders) : ""));
    }
    // mkstemp makes the file private; give it the permissions a plain new file would get.
    ::fchmod(fd, defaultFileMode());
}

SafeFile::~SafeFile() {
    discard();
}

void SafeFile::discard() {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
    if (!tempPath.empty()) {
        ::unlink(tempPath.c_str());
        unregisterTempFile();
        tempPath.clear();
    }
}

void SafeFile::fail(const std::string& what) {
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
        const ssize_t done = ::write(fd, bytes, size);
        if (done < 0) {
            if (errno == EINTR) {
                continue;
            }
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
    if (::fsync(fd) != 0) {
        fail("");
    }
    const int closing = fd;
    fd = -1;
    if (::close(closing) != 0) {
        fail("");
    }
    if (::rename(tempPath.c_str(), targetPath.c_str()) != 0) {
        fail("cannot replace it: ");
    }
    unregisterTempFile();
    tempPath.clear();
    // Make the rename itself durable; the data is already in place if this fails.
    const int folder = ::open(folderOf(targetPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

void writeFileSafely(const std::string& target, const std::vector<unsigned char>& bytes,
                     MissingFolders folders) {
    SafeFile file(target, folders);
    file.write(bytes.data(), bytes.size());
    file.commit();
}

} // namespace kestavo::map
