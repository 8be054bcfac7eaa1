#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>

// The few file calls that differ between systems, each a thin wrapper over the system's own:
// posix/FileSystem.cpp and windows/FileSystem.cpp, of which the build takes one. Failures come
// back as error codes whose message is the system's wording.

namespace kestavo::map::platform {

// A descriptor of the C library's files.
using FileHandle = int;
inline constexpr FileHandle noFile = -1;

// The characters that end a folder's name in a path.
const char* pathSeparators();

enum class PathKind : std::uint8_t { Missing, Folder, DanglingLink, Other };
// What is at the path, following symbolic links; DanglingLink for one that leads nowhere.
PathKind pathKind(const std::string& path);
// Where a symbolic link points, as written in it.
std::string linkTarget(const std::string& path);

// Makes the folder and those above it that are missing, as mkdir -p does; `failed` names the
// one that could not be made.
std::error_code makeFolders(const std::string& folder, std::string& failed);

// Creates a file that did not exist, named after pathTemplate with its trailing XXXXXX replaced
// (pathTemplate gets the name), kept from child processes, with the permissions a plain new file
// gets; its error is an errno value. Safe to call with interrupts held back.
FileHandle createUniqueFile(std::string& pathTemplate, std::error_code& error);
// Writes up to size bytes; returns how many.
std::size_t writeSome(FileHandle file, const void* data, std::size_t size, std::error_code& error);
// Returns once the file's data is on the disk.
std::error_code flushToDisk(FileHandle file);
std::error_code closeFile(FileHandle file);
// Puts `from` in the place of `to` in one step: readers see either file whole.
std::error_code replaceFile(const std::string& from, const std::string& to);
// Makes a replaceFile in the folder durable, where the system needs that; best effort.
void syncFolder(const std::string& folder);
// Safe in an interrupt handler.
void removeFile(const char* path);

FileHandle openForReading(const std::string& path, std::error_code& error);
// The file's size, or false when it is not a regular file.
bool regularFileSize(FileHandle file, std::uint64_t& size);
// Reads up to size bytes; returns 0 only at the end of the file.
std::size_t readSome(FileHandle file, void* buffer, std::size_t size, std::error_code& error);

} // namespace kestavo::map::platform
