#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

namespace kestavo::map {

// Whether the missing folders of the target's path are made first, as mkdir -p does.
enum class MissingFolders : std::uint8_t { Fail, Make };

// Writes a file so that readers only ever see the old file or the complete new one: the data
// goes to a temporary file beside the target, which replaces the target on commit(). Anything
// short of a successful commit() removes the temporary file and leaves the target alone.
class SafeFile {
public:
    explicit SafeFile(const std::string& target, MissingFolders folders = MissingFolders::Fail);
    ~SafeFile();
    SafeFile(const SafeFile&) = delete;
    SafeFile& operator=(const SafeFile&) = delete;

    void write(const void* data, std::size_t size);
    void commit();

private:
    [[noreturn]] void fail(const std::string& what, const std::error_code& error);
    void discard();

    std::string targetPath;
    std::string tempPath;
    int fd = -1;
};

void writeFileSafely(const std::string& target, const std::vector<unsigned char>& bytes,
                     MissingFolders folders = MissingFolders::Fail);

} // namespace kestavo::map
