#include "physfs.h"

#include <windows.h>

#include <string>
#include <vector>

namespace {

bool initialised = false;
std::string baseDir;
std::vector<std::wstring> searchPath;

std::wstring wide(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(),
                        length);
    return result;
}

std::string narrow(const std::wstring& text) {
    if (text.empty()) {
        return {};
    }
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(),
                        length, nullptr, nullptr);
    return result;
}

std::string programFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD got = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (got == 0) {
            return {};
        }
        if (got < path.size()) {
            path.resize(got);
            break;
        }
        path.resize(path.size() * 2);
    }
    return narrow(path.substr(0, path.find_last_of(L"\\/") + 1));
}

// PhysicsFS's own rules for a name: slashes only, no "." or ".." parts, no ':' or '\\'.
// Leading, doubled and trailing slashes are dropped. False when the name is refused.
bool sanitise(const char* fname, std::wstring& relative) {
    if (!fname) {
        return false;
    }
    relative.clear();
    const std::string name(fname);
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos) {
            end = name.size();
        }
        const std::string part = name.substr(start, end - start);
        if (part == "." || part == ".." || part.find_first_of(":\\") != std::string::npos) {
            return false;
        }
        if (!part.empty()) {
            if (!relative.empty()) {
                relative += L'\\';
            }
            relative += wide(part);
        }
        start = end + 1;
    }
    return true;
}

// Whether the name exists under the folder without passing through a reparse point (a symbolic
// link or a junction) in any of its parts: PhysicsFS follows no link by default, and a folder
// whose copy of the name does pass it on to the next. The name's attributes in `attributes`.
bool reachable(const std::wstring& folder, const std::wstring& relative, DWORD& attributes) {
    if (relative.empty()) {
        attributes = GetFileAttributesW(folder.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES;
    }
    std::size_t end = 0;
    for (;;) {
        end = relative.find(L'\\', end);
        attributes = GetFileAttributesW((folder + relative.substr(0, end)).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            return false;
        }
        if (end == std::wstring::npos) {
            return true;
        }
        ++end;
    }
}

// The full path of the name in the first search-path folder that has it; its attributes in
// `attributes`. Empty when no folder has it.
std::wstring locate(const char* fname, DWORD& attributes) {
    std::wstring relative;
    if (!initialised || !sanitise(fname, relative)) {
        return {};
    }
    for (const std::wstring& folder : searchPath) {
        if (reachable(folder, relative, attributes)) {
            return relative.empty() ? folder : folder + relative;
        }
    }
    return {};
}

// Whether an open handle is a plain file on a disk: not a link opened in the moment after its
// path was checked, nor a device or a pipe.
bool plainFile(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info;
    return GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info) &&
           !(info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY));
}

// Where the system resolved an open handle to, every link on the way followed; empty when it
// cannot say.
std::wstring finalPath(HANDLE handle) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD got =
            GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (got == 0) {
            return {};
        }
        if (got < path.size()) {
            path.resize(got);
            return path;
        }
        path.resize(got); // too small: `got` counts the space the path needs
    }
}

// Whether an open handle is the name under the search-path folder itself. reachable() checked
// the path before it was opened; a folder on the way swapped for a junction in between leads
// elsewhere, and only the handle tells. The folder itself may be a link the player chose.
bool openedWithin(HANDLE file, const std::wstring& folder, const std::wstring& relative) {
    const HANDLE base = CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (base == INVALID_HANDLE_VALUE) {
        return false;
    }
    std::wstring expected = finalPath(base);
    CloseHandle(base);
    const std::wstring opened = finalPath(file);
    if (expected.empty() || opened.empty()) {
        return false;
    }
    if (expected.back() != L'\\') {
        expected += L'\\';
    }
    expected += relative;
    // Names on Windows match in any case, as the check before the open matched them.
    return CompareStringOrdinal(opened.c_str(), static_cast<int>(opened.size()), expected.c_str(),
                                static_cast<int>(expected.size()), TRUE) == CSTR_EQUAL;
}

HANDLE handleOf(PHYSFS_File* file) {
    return static_cast<HANDLE>(file->opaque);
}

} // namespace

int PHYSFS_init(const char* /*argv0*/) {
    if (initialised) {
        return 0;
    }
    baseDir = programFolder();
    if (baseDir.empty()) {
        return 0;
    }
    initialised = true;
    return 1;
}

int PHYSFS_deinit(void) {
    if (!initialised) {
        return 0;
    }
    searchPath.clear();
    baseDir.clear();
    initialised = false;
    return 1;
}

int PHYSFS_isInit(void) {
    return initialised ? 1 : 0;
}

const char* PHYSFS_getBaseDir(void) {
    return initialised ? baseDir.c_str() : nullptr;
}

int PHYSFS_mount(const char* newDir, const char* mountPoint, int appendToPath) {
    if (!initialised || !newDir || (mountPoint && *mountPoint)) {
        return 0;
    }
    std::wstring folder = wide(newDir);
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return 0;
    }
    if (folder.back() != L'\\' && folder.back() != L'/') {
        folder += L'\\';
    }
    for (const std::wstring& mounted : searchPath) {
        if (mounted == folder) {
            return 1; // PhysicsFS ignores a second mount of the same folder
        }
    }
    if (appendToPath) {
        searchPath.push_back(folder);
    } else {
        searchPath.insert(searchPath.begin(), folder);
    }
    return 1;
}

int PHYSFS_exists(const char* fname) {
    DWORD attributes = 0;
    return locate(fname, attributes).empty() ? 0 : 1;
}

int PHYSFS_stat(const char* fname, PHYSFS_Stat* stat) {
    DWORD attributes = 0;
    const std::wstring path = locate(fname, attributes);
    if (path.empty() || !stat) {
        return 0;
    }
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        return 0;
    }
    // Windows counts 100 ns steps from 1601; PhysicsFS gives seconds from 1970.
    auto seconds = [](const FILETIME& time) {
        const auto ticks = (static_cast<PHYSFS_sint64>(time.dwHighDateTime) << 32) |
                           static_cast<PHYSFS_sint64>(time.dwLowDateTime);
        return ticks / 10000000 - 11644473600LL;
    };
    const bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    stat->filesize = folder ? 0
                            : (static_cast<PHYSFS_sint64>(data.nFileSizeHigh) << 32) |
                                  static_cast<PHYSFS_sint64>(data.nFileSizeLow);
    stat->modtime = seconds(data.ftLastWriteTime);
    stat->createtime = seconds(data.ftCreationTime);
    stat->accesstime = seconds(data.ftLastAccessTime);
    stat->filetype = folder ? PHYSFS_FILETYPE_DIRECTORY : PHYSFS_FILETYPE_REGULAR;
    stat->readonly = 1; // nothing is mounted for writing
    return 1;
}

PHYSFS_File* PHYSFS_openRead(const char* fname) {
    std::wstring relative;
    if (!initialised || !sanitise(fname, relative)) {
        return nullptr;
    }
    // As PhysicsFS does, a folder whose copy cannot be opened passes the name on to the next.
    for (const std::wstring& folder : searchPath) {
        DWORD attributes = 0;
        if (!reachable(folder, relative, attributes)) {
            continue;
        }
        // A link put in the name's place since the check is opened as itself, and refused; one
        // put in a folder's place on the way is caught by where the handle leads.
        const HANDLE handle = CreateFileW(
            (folder + relative).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            continue;
        }
        if (plainFile(handle) && openedWithin(handle, folder, relative)) {
            return new PHYSFS_File{handle};
        }
        CloseHandle(handle);
    }
    return nullptr;
}

PHYSFS_sint64 PHYSFS_fileLength(PHYSFS_File* handle) {
    LARGE_INTEGER size;
    if (!handle || !GetFileSizeEx(handleOf(handle), &size)) {
        return -1;
    }
    return size.QuadPart;
}

PHYSFS_sint64 PHYSFS_readBytes(PHYSFS_File* handle, void* buffer, PHYSFS_uint64 len) {
    if (!handle || len > static_cast<PHYSFS_uint64>(INT64_MAX)) {
        return -1;
    }
    // One ReadFile moves at most 4 GiB - 1 bytes; larger requests take several.
    auto* bytes = static_cast<char*>(buffer);
    PHYSFS_uint64 done = 0;
    while (done < len) {
        const PHYSFS_uint64 left = len - done;
        const DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
        DWORD got = 0;
        if (!ReadFile(handleOf(handle), bytes + done, chunk, &got, nullptr)) {
            return done > 0 ? static_cast<PHYSFS_sint64>(done) : -1;
        }
        if (got == 0) {
            break;
        }
        done += got;
    }
    return static_cast<PHYSFS_sint64>(done);
}

int PHYSFS_close(PHYSFS_File* handle) {
    if (!handle) {
        return 0;
    }
    CloseHandle(handleOf(handle));
    delete handle;
    return 1;
}
