#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestavo::map {

// A regular file opened for reading; errors become MapErrors naming the file.
class InputFile {
public:
    explicit InputFile(const std::string& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    std::uint64_t size() const { return byteCount; }
    // Reads up to count bytes; returns 0 only at the end of the file.
    std::size_t read(void* buffer, std::size_t count);
    // Reads exactly count bytes or throws.
    void readExactly(void* buffer, std::size_t count);

private:
    std::string filePath;
    int fd = -1;
    std::uint64_t byteCount = 0;
};

} // namespace kestavo::map
