#include "resources/ResourceCache.h"
#include "resources/Buffer.h"

#include <gtest/gtest.h>
#include <physfs.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <winioctl.h>
#else
#include <fcntl.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

// One suite for the game's file layer on both systems: on Linux it holds the real PhysicsFS to
// these cases; on Windows (tests/windows/, run under Wine) the layer that stands in for it
// (src/platform/windows/). Where the systems differ (case in names, how a file is made
// unopenable, sparse or a link, pipes and sockets) each has its own lines.

namespace fs = std::filesystem;

namespace {

fs::path workDir;

void writeFile(const fs::path& path, const std::string& contents) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
}

std::string contents(const Buffer* buffer) {
    return std::string(buffer->data.begin(), buffer->data.end());
}

#ifdef _WIN32

const char* const programPath = "windows_file_tests";
const char* const programFile = "windows_file_tests.exe";

unsigned long processId() {
    return GetCurrentProcessId();
}

fs::path freshFolder() {
    const fs::path folder =
        fs::temp_directory_path() / ("kestavo-cache-" + std::to_string(processId()));
    fs::create_directories(folder);
    return folder;
}

void makeSparse(const fs::path& path, long long length) {
    const HANDLE file = CreateFileW(path.wstring().c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD unused = 0;
    DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &unused, nullptr);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, "S", 1, &written, nullptr));
    LARGE_INTEGER at;
    at.QuadPart = length - 1;
    EXPECT_TRUE(SetFilePointerEx(file, at, nullptr, FILE_BEGIN));
    EXPECT_TRUE(WriteFile(file, "E", 1, &written, nullptr));
    CloseHandle(file);
}

bool isReparsePoint(const fs::path& path) {
    const DWORD attributes = GetFileAttributesW(path.wstring().c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Wine (8.0) answers CreateSymbolicLinkW with success but makes nothing, and refuses
// FSCTL_SET_REPARSE_POINT; what it shows as a reparse point is a Linux symbolic link to a folder
// (one to a file it shows as the file itself). So under Wine a folder link is made, and removed,
// by the system's ln and rm, which Wine runs as Linux programs. False where that cannot run.
bool runUnderWine(const wchar_t* program, const wchar_t* words,
                  const std::vector<fs::path>& paths) {
    using UnixName = char*(CDECL*)(LPCWSTR);
    const auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
    if (!unixName) {
        return false;
    }
    std::wstring command = words;
    for (const fs::path& path : paths) {
        // The link's own name is kept: Wine would name its target.
        const fs::path folder = fs::absolute(path).parent_path();
        char* name = unixName(folder.wstring().c_str());
        if (!name) {
            return false;
        }
        const std::string unixPath = std::string(name) + "/" + path.filename().string();
        HeapFree(GetProcessHeap(), 0, name);
        command += L" \"" + std::wstring(unixPath.begin(), unixPath.end()) + L"\"";
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        return false;
    }
    WaitForSingleObject(process.hProcess, 10000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

// Wine's handle of a Linux process does not always wait for its end: the change is awaited.
bool becomes(const std::function<bool()>& condition) {
    for (int wait = 0; wait < 100 && !condition(); ++wait) {
        Sleep(50);
    }
    return condition();
}

// A symbolic link, as a player without administrator rights makes one in developer mode.
::testing::AssertionResult makeLink(const fs::path& target, const fs::path& link, bool folder) {
    const DWORD flags =
        SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE | (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
    const bool made =
        CreateSymbolicLinkW(link.wstring().c_str(), target.wstring().c_str(), flags) != 0;
    const DWORD error = GetLastError();
    if (made && isReparsePoint(link)) {
        return ::testing::AssertionSuccess();
    }
    if (folder && runUnderWine(L"Z:\\bin\\ln", L"ln -s", {target, link}) &&
        becomes([&] { return isReparsePoint(link); })) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "CreateSymbolicLinkW " << link << ": "
           << (made ? "reported success, made nothing" : "error " + std::to_string(error));
}

// A junction: a folder whose reparse point names another folder (mklink /J).
::testing::AssertionResult makeJunction(const fs::path& target, const fs::path& link) {
    if (!CreateDirectoryW(link.wstring().c_str(), nullptr)) {
        return ::testing::AssertionFailure() << "CreateDirectoryW: error " << GetLastError();
    }
    const std::wstring substitute = L"\\??\\" + fs::absolute(target).wstring();
    const std::wstring print = fs::absolute(target).wstring();
    // The mount point layout of REPARSE_DATA_BUFFER, which only the driver kit's headers declare.
    struct Header {
        DWORD tag;
        WORD dataLength;
        WORD reserved;
        WORD substituteOffset;
        WORD substituteLength;
        WORD printOffset;
        WORD printLength;
    };
    const std::size_t names = (substitute.size() + 1 + print.size() + 1) * sizeof(wchar_t);
    std::string buffer(sizeof(Header) + names, '\0');
    Header header{IO_REPARSE_TAG_MOUNT_POINT,
                  static_cast<WORD>(buffer.size() - 8),
                  0,
                  0,
                  static_cast<WORD>(substitute.size() * sizeof(wchar_t)),
                  static_cast<WORD>((substitute.size() + 1) * sizeof(wchar_t)),
                  static_cast<WORD>(print.size() * sizeof(wchar_t))};
    std::memcpy(buffer.data(), &header, sizeof header);
    std::memcpy(buffer.data() + sizeof header, substitute.c_str(),
                (substitute.size() + 1) * sizeof(wchar_t));
    std::memcpy(buffer.data() + sizeof header + (substitute.size() + 1) * sizeof(wchar_t),
                print.c_str(), (print.size() + 1) * sizeof(wchar_t));
    const HANDLE folder =
        CreateFileW(link.wstring().c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder == INVALID_HANDLE_VALUE) {
        return ::testing::AssertionFailure() << "opening the junction: error " << GetLastError();
    }
    DWORD unused = 0;
    const bool made =
        DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, buffer.data(),
                        static_cast<DWORD>(buffer.size()), nullptr, 0, &unused, nullptr) != 0;
    const DWORD error = GetLastError();
    CloseHandle(folder);
    if (!made) {
        return ::testing::AssertionFailure() << "FSCTL_SET_REPARSE_POINT: error " << error;
    }
    return ::testing::AssertionSuccess();
}

void removeLink(const fs::path& link) {
    if (!DeleteFileW(link.wstring().c_str()) && !RemoveDirectoryW(link.wstring().c_str()) &&
        isReparsePoint(link) && runUnderWine(L"Z:\\bin\\rm", L"rm", {link})) {
        becomes([&] { return !isReparsePoint(link); });
    }
}

// A kind of link this system cannot make is left out with a note; Linux makes every kind.
void addIfMade(std::vector<std::string>& names, const std::string& name,
               const ::testing::AssertionResult& made) {
    if (made) {
        names.push_back(name);
    } else {
        std::printf("[   NOTE   ] %s left out: %s\n", name.c_str(), made.message());
    }
}

#else

const char* const programPath = "/proc/self/exe";
const char* const programFile = "unit_tests";

unsigned long processId() {
    return static_cast<unsigned long>(getpid());
}

fs::path freshFolder() {
    char pattern[] = "/tmp/kestavo-cache-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        return {};
    }
    return pattern;
}

void makeSparse(const fs::path& path, long long length) {
    writeFile(path, "S");
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(length)), 0);
    const int file = open(path.c_str(), O_WRONLY);
    ASSERT_GE(file, 0);
    EXPECT_EQ(pwrite(file, "E", 1, static_cast<off_t>(length - 1)), 1);
    close(file);
}

::testing::AssertionResult makeLink(const fs::path& target, const fs::path& link, bool folder) {
    std::error_code error;
    if (folder) {
        fs::create_directory_symlink(target, link, error);
    } else {
        fs::create_symlink(target, link, error);
    }
    if (error) {
        return ::testing::AssertionFailure() << link << ": " << error.message();
    }
    return ::testing::AssertionSuccess();
}

void removeLink(const fs::path& link) {
    fs::remove(link);
}

void addIfMade(std::vector<std::string>& names, const std::string& name,
               const ::testing::AssertionResult& made) {
    EXPECT_TRUE(made);
    names.push_back(name);
}

#endif

// The file system is mounted once per process, over a fresh working folder with its own data/.
class MountedFileSystem : public ::testing::Environment {
public:
    void SetUp() override {
        workDir = freshFolder();
        ASSERT_FALSE(workDir.empty());
        fs::create_directories(workDir / "data");
        fs::current_path(workDir);
        ResourceCache cache(nullptr);
        ASSERT_TRUE(cache.mount(programPath));
    }
    void TearDown() override {
        // Windows keeps the working folder from being removed.
        fs::current_path(workDir.parent_path());
        fs::remove_all(workDir);
    }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new MountedFileSystem);

} // namespace

TEST(ResourceCache, ReadsAFileOnceAndHandsOutTheSameBuffer) {
    ResourceCache cache(nullptr);
    writeFile(workDir / "data/once.raw", "first");
    Buffer* first = cache.get("once.raw");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(contents(first), "first");
    EXPECT_EQ(first->data.data()[first->data.size()], '\0');

    writeFile(workDir / "data/once.raw", "changed on disk");
    EXPECT_EQ(cache.get("once.raw"), first);
    EXPECT_EQ(contents(first), "first");
    EXPECT_EQ(cache.entries.size(), 1u);
}

TEST(ResourceCache, NamesNeedADotAndFollowPhysicsFsRules) {
    ResourceCache cache(nullptr);
    writeFile(workDir / "data/noext", "x");
    writeFile(workDir / "data/dir.d/plain", "in a dotted folder");
    writeFile(workDir / "data/trailing.", "dot at the end");
    writeFile(workDir / "outside.raw", "beside data, not in it");

    EXPECT_EQ(cache.get("noext"), nullptr);
    EXPECT_EQ(cache.get("missing.raw"), nullptr);
    EXPECT_TRUE(cache.entries.empty());
    ASSERT_NE(cache.get("dir.d/plain"), nullptr);
    EXPECT_EQ(contents(cache.get("dir.d/plain")), "in a dotted folder");
    // Windows drops a trailing dot from a name; PhysicsFS on Windows finds it all the same.
    EXPECT_NE(cache.get("trailing."), nullptr);
    EXPECT_EQ(cache.entries.size(), 2u);

    for (const char* refused : {"../outside.raw", "./dir.d/plain", "dir.d\\plain", "C:/x.raw"}) {
        EXPECT_EQ(PHYSFS_exists(refused), 0) << refused;
        EXPECT_EQ(PHYSFS_openRead(refused), nullptr) << refused;
    }
    EXPECT_NE(PHYSFS_exists("//dir.d//plain"), 0);
}

// Windows names ignore case, so two files differing only in case are one there.
#ifndef _WIN32
TEST(ResourceCache, NamesAreExactBytes) {
    ResourceCache cache(nullptr);
    writeFile(workDir / "data/case.raw", "small");
    writeFile(workDir / "data/CASE.RAW", "capital");

    Buffer* small = cache.get("case.raw");
    Buffer* capital = cache.get("CASE.RAW");
    ASSERT_NE(small, nullptr);
    ASSERT_NE(capital, nullptr);
    EXPECT_NE(small, capital);
    EXPECT_EQ(contents(small), "small");
    EXPECT_EQ(contents(capital), "capital");
    EXPECT_EQ(cache.entries.size(), 2u);
}
#endif

TEST(ResourceCache, EmptyAndUnreadableFilesGiveEmptyBuffers) {
    ResourceCache cache(nullptr);
    writeFile(workDir / "data/empty.raw", "");
    Buffer* empty = cache.get("empty.raw");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->data.size(), 0u);
    ASSERT_GE(empty->data.capacity(), 1u);
    EXPECT_EQ(empty->data.data()[0], '\0');
    EXPECT_TRUE(empty->opened) << "an empty file is read whole";

    // A folder exists under the name but cannot be read as a file: cached as empty.
    fs::create_directories(workDir / "data/folder.raw");
    Buffer* folder = cache.get("folder.raw");
    ASSERT_NE(folder, nullptr);
    EXPECT_TRUE(folder->data.empty());
    EXPECT_FALSE(folder->opened) << "its length is unknown, not 0";
    EXPECT_EQ(cache.get("folder.raw"), folder);
}

#ifdef _WIN32
// Another program holding the file without sharing it is Windows' file that cannot be opened.
TEST(ResourceCache, AFileThatCannotBeOpenedGivesAnEmptyBufferOnce) {
    const fs::path path = workDir / "data/locked.raw";
    writeFile(path, "secret");
    const HANDLE lock = CreateFileW(path.wstring().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    ResourceCache cache(nullptr);
    testing::internal::CaptureStderr();
    Buffer* locked = cache.get("locked.raw");
    const std::string said = testing::internal::GetCapturedStderr();
    CloseHandle(lock);
    ASSERT_NE(locked, nullptr);
    EXPECT_TRUE(locked->data.empty());
    EXPECT_FALSE(locked->opened);
    EXPECT_NE(said.find("cannot open \"locked.raw\""), std::string::npos) << said;
    // Readable again, but the empty entry stands: the file is not tried a second time.
    EXPECT_EQ(cache.get("locked.raw"), locked);
    EXPECT_TRUE(locked->data.empty());
}
#else
TEST(ResourceCacheDeathTest, AFileThatCannotBeOpenedGivesAnEmptyBufferOnce) {
    const fs::path path = workDir / "data/locked.raw";
    writeFile(path, "secret");
    // Root opens any file, so as root the cache is asked by the user nobody, in a child: the
    // file becomes nobody's, so that nobody can lock it and unlock it again. The exit status
    // says which check failed.
    EXPECT_EXIT(
        {
            if (geteuid() == 0) {
                constexpr uid_t nobody = 65534;
                fs::permissions(workDir, fs::perms::others_exec, fs::perm_options::add);
                if (chown(path.c_str(), nobody, nobody) != 0 || setgroups(0, nullptr) != 0 ||
                    setgid(nobody) != 0 || setuid(nobody) != 0 || geteuid() == 0) {
                    std::exit(2);
                }
            }
            fs::permissions(path, fs::perms::none);
            ResourceCache cache(nullptr);
            Buffer* locked = cache.get("locked.raw");
            if (!locked || !locked->data.empty() || locked->opened) {
                std::exit(3);
            }
            // Readable again, but the empty entry stands: the file is not tried a second time.
            fs::permissions(path, fs::perms::owner_all);
            std::exit(cache.get("locked.raw") == locked && locked->data.empty() ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "cannot open \"locked.raw\"");
}

// Opening a pipe waits for a writer for ever, and a socket cannot be opened at all: neither is a
// file, so both are as absent as a missing one. The cache is asked in a child that an alarm ends,
// so a cache that opens the pipe fails the test instead of hanging it.
TEST(ResourceCacheDeathTest, PipesAndSocketsAreNotFound) {
    ASSERT_EQ(mkfifo((workDir / "data/pipe.raw").c_str(), 0600), 0);
    const std::string socketPath = (workDir / "data/socket.raw").string();
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_EXIT(
        {
            alarm(10);
            ResourceCache cache(nullptr);
            for (const char* name : {"pipe.raw", "socket.raw", "pipe.raw"}) {
                if (cache.get(name) != nullptr) {
                    std::exit(1);
                }
            }
            std::exit(cache.entries.empty() ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
    close(listener);
    fs::remove(workDir / "data/pipe.raw");
    fs::remove(socketPath);
}
#endif

// PhysicsFS follows no link unless told to: a link to a file, or a name under a linked folder,
// is not there, and a search-path folder whose copy of the name lies under a link passes the name
// on to the next folder. On Windows a link is a reparse point: a symbolic link or a junction.
TEST(ResourceCache, LinksAreNotFollowed) {
    writeFile(workDir / "real/target.raw", "behind a link");
    std::vector<std::string> linked;
    addIfMade(linked, "file-link.raw",
              makeLink(workDir / "real/target.raw", workDir / "data/file-link.raw", false));
    addIfMade(linked, "folder-link.d/target.raw",
              makeLink(workDir / "real", workDir / "data/folder-link.d", true));
#ifdef _WIN32
    addIfMade(linked, "junction.d/target.raw",
              makeJunction(workDir / "real", workDir / "data/junction.d"));
#endif
    // The program's folder comes first; its copy of the name lies under a linked folder.
    const fs::path baseDir = fs::u8path(PHYSFS_getBaseDir());
    const std::string folder = "kestavo-link-" + std::to_string(processId()) + ".d";
    ASSERT_TRUE(makeLink(workDir / "real", baseDir / folder, true));
    writeFile(workDir / "data" / folder / "target.raw", "in data");

    ResourceCache cache(nullptr);
    for (const std::string& name : linked) {
        EXPECT_EQ(PHYSFS_exists(name.c_str()), 0) << name;
        PHYSFS_File* file = PHYSFS_openRead(name.c_str());
        EXPECT_EQ(file, nullptr) << name;
        if (file) {
            PHYSFS_close(file);
        }
        EXPECT_EQ(cache.get(name), nullptr) << name;
    }
    Buffer* passedOn = cache.get(folder + "/target.raw");
    removeLink(baseDir / folder);
    for (const char* link : {"file-link.raw", "folder-link.d", "junction.d"}) {
        removeLink(workDir / "data" / link);
    }
    ASSERT_NE(passedOn, nullptr);
    EXPECT_EQ(contents(passedOn), "in data");
    EXPECT_EQ(cache.entries.size(), 1u);
}

#ifdef _WIN32
// The lookup checks a name's path, then opens it; a folder on the way swapped for a junction in
// between would lead elsewhere with a path that looked plain, and only the opened handle tells.
// Wine shows a Linux link to a file as the file itself, which is that picture without the race:
// the name is not opened, and nothing is read from behind it.
TEST(ResourceCache, ANameWhoseHandleLeadsElsewhereIsNotRead) {
    writeFile(workDir / "real/behind.raw", "behind a link");
    const fs::path link = workDir / "data/plain-looking.raw";
    if (!runUnderWine(L"Z:\\bin\\ln", L"ln -s", {workDir / "real/behind.raw", link}) ||
        !becomes([&] { return fs::exists(link); })) {
        GTEST_SKIP() << "needs Wine, where a link to a file looks like the file itself";
    }
    ASSERT_FALSE(isReparsePoint(link));
    PHYSFS_File* file = PHYSFS_openRead("plain-looking.raw");
    EXPECT_EQ(file, nullptr);
    if (file) {
        PHYSFS_close(file);
    }
    // As for any file that cannot be opened: an empty buffer.
    ResourceCache cache(nullptr);
    Buffer* behind = cache.get("plain-looking.raw");
    ASSERT_NE(behind, nullptr);
    EXPECT_EQ(contents(behind), "");
    // The same bytes under their own name are read.
    writeFile(workDir / "data/plain.raw", "behind a link");
    Buffer* plain = cache.get("plain.raw");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(contents(plain), "behind a link");
    // Wine's DeleteFileW leaves a Linux link to a file in place.
    runUnderWine(L"Z:\\bin\\rm", L"rm", {link});
    EXPECT_TRUE(becomes([&] { return !fs::exists(link); }));
}
#endif

TEST(ResourceCache, FilesUpToTheLargestSignedCountAreRead) {
    struct Case {
        long long length;
        bool fits;
    };
    for (const Case& c : {Case{0, true}, Case{67141636, true}, Case{2147483647LL, true},
                          Case{2147483648LL, false}, Case{-1, false}}) {
        EXPECT_EQ(fitsSignedCount(c.length), c.fits) << c.length;
    }
}

// PhysicsFS's own archivers: the Windows layer mounts plain folders only.
#ifndef _WIN32
namespace {

// A PhysicsFS archive format whose one file, "pieces.raw", holds the archive file's bytes and
// hands them over at most three bytes a read, as a pipe or a network stream may: every read of
// that file but the last is short of what was asked.
namespace pieces {

struct Reader {
    std::string bytes;
    std::size_t at = 0;
};

PHYSFS_sint64 read(PHYSFS_Io* io, void* buffer, PHYSFS_uint64 length) {
    auto* reader = static_cast<Reader*>(io->opaque);
    const std::size_t count = std::min<std::size_t>(
        {static_cast<std::size_t>(length), 3, reader->bytes.size() - reader->at});
    std::memcpy(buffer, reader->bytes.data() + reader->at, count);
    reader->at += count;
    return static_cast<PHYSFS_sint64>(count);
}

PHYSFS_sint64 write(PHYSFS_Io*, const void*, PHYSFS_uint64) {
    return -1;
}

int seek(PHYSFS_Io* io, PHYSFS_uint64 offset) {
    auto* reader = static_cast<Reader*>(io->opaque);
    if (offset > reader->bytes.size()) {
        return 0;
    }
    reader->at = static_cast<std::size_t>(offset);
    return 1;
}

PHYSFS_sint64 tell(PHYSFS_Io* io) {
    return static_cast<PHYSFS_sint64>(static_cast<Reader*>(io->opaque)->at);
}

PHYSFS_sint64 length(PHYSFS_Io* io) {
    return static_cast<PHYSFS_sint64>(static_cast<Reader*>(io->opaque)->bytes.size());
}

PHYSFS_Io* duplicate(PHYSFS_Io*) {
    return nullptr;
}

int flush(PHYSFS_Io*) {
    return 1;
}

void destroy(PHYSFS_Io* io) {
    delete static_cast<Reader*>(io->opaque);
    delete io;
}

void* openArchive(PHYSFS_Io* io, const char* name, int forWrite, int* claimed) {
    const std::string path(name);
    if (forWrite || path.size() < 7 || path.compare(path.size() - 7, 7, ".pieces") != 0) {
        return nullptr;
    }
    *claimed = 1;
    auto* bytes = new std::string(static_cast<std::size_t>(io->length(io)), '\0');
    std::size_t got = 0;
    while (got < bytes->size()) {
        const PHYSFS_sint64 step = io->read(io, bytes->data() + got, bytes->size() - got);
        if (step <= 0) {
            break;
        }
        got += static_cast<std::size_t>(step);
    }
    bytes->resize(got);
    io->destroy(io);
    return bytes;
}

PHYSFS_EnumerateCallbackResult enumerate(void*, const char* folder, PHYSFS_EnumerateCallback found,
                                         const char* shownFolder, void* data) {
    if (*folder != '\0') {
        return PHYSFS_ENUM_OK;
    }
    return found(data, shownFolder, "pieces.raw");
}

PHYSFS_Io* openRead(void* archive, const char* name) {
    if (std::string(name) != "pieces.raw") {
        PHYSFS_setErrorCode(PHYSFS_ERR_NOT_FOUND);
        return nullptr;
    }
    return new PHYSFS_Io{0,      new Reader{*static_cast<std::string*>(archive)},
                         read,   write,
                         seek,   tell,
                         length, duplicate,
                         flush,  destroy};
}

PHYSFS_Io* openWrite(void*, const char*) {
    PHYSFS_setErrorCode(PHYSFS_ERR_READ_ONLY);
    return nullptr;
}

int refuse(void*, const char*) {
    PHYSFS_setErrorCode(PHYSFS_ERR_READ_ONLY);
    return 0;
}

int stat(void* archive, const char* name, PHYSFS_Stat* found) {
    const std::string entry(name);
    if (!entry.empty() && entry != "pieces.raw") {
        PHYSFS_setErrorCode(PHYSFS_ERR_NOT_FOUND);
        return 0;
    }
    const bool file = !entry.empty();
    *found = PHYSFS_Stat{
        file ? static_cast<PHYSFS_sint64>(static_cast<std::string*>(archive)->size()) : 0,
        -1,
        -1,
        -1,
        file ? PHYSFS_FILETYPE_REGULAR : PHYSFS_FILETYPE_DIRECTORY,
        1};
    return 1;
}

void closeArchive(void* archive) {
    delete static_cast<std::string*>(archive);
}

const PHYSFS_Archiver archiver{0,           {"PIECES", "files in pieces", "", "", 0},
                               openArchive, enumerate,
                               openRead,    openWrite,
                               openWrite,   refuse,
                               refuse,      stat,
                               closeArchive};

} // namespace pieces

} // namespace

TEST(ResourceCache, AFileDeliveredInShortReadsIsReadWhole) {
    std::string bytes;
    for (int i = 0; i < 1000; ++i) {
        bytes.push_back(static_cast<char>('a' + i % 26));
    }
    writeFile(workDir / "short.pieces", bytes);
    ASSERT_NE(PHYSFS_registerArchiver(&pieces::archiver), 0)
        << PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode());
    ASSERT_NE(PHYSFS_mount((workDir / "short.pieces").c_str(), nullptr, 0), 0)
        << PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode());
    ResourceCache cache(nullptr);
    Buffer* buffer = cache.get("pieces.raw");
    EXPECT_NE(PHYSFS_unmount((workDir / "short.pieces").c_str()), 0);
    EXPECT_NE(PHYSFS_deregisterArchiver("PIECES"), 0);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(contents(buffer), bytes);
    EXPECT_EQ(buffer->data.data()[buffer->data.size()], '\0');
}
#endif

// GCC says it builds with AddressSanitizer by __SANITIZE_ADDRESS__, clang by __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define KESTAVO_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTAVO_ADDRESS_SANITIZER 1
#endif
#endif

// Real files of the largest readable size and one byte more, sparse so they take no disk; the
// larger is refused without a read, the other is read whole (2 GiB of memory for a moment).
// Too heavy for the sanitizer builds, which leave it out.
TEST(ResourceCache, ASparseFileOfTheLargestSignedCountIsReadWholeAndOneByteMoreIsNot) {
#if defined(KESTAVO_ADDRESS_SANITIZER)
    GTEST_SKIP() << "2 GiB read: left to the plain build";
#endif
    const long long largest = 2147483647;
    makeSparse(workDir / "data/largest.raw", largest);
    makeSparse(workDir / "data/beyond.raw", largest + 1);
    ResourceCache cache(nullptr);
    Buffer* beyond = cache.get("beyond.raw");
    ASSERT_NE(beyond, nullptr);
    EXPECT_TRUE(beyond->data.empty());
    EXPECT_FALSE(beyond->opened);
    Buffer* whole = cache.get("largest.raw");
    ASSERT_NE(whole, nullptr);
    ASSERT_EQ(whole->data.size(), static_cast<std::size_t>(largest));
    EXPECT_TRUE(whole->opened);
    EXPECT_EQ(whole->data.front(), 'S');
    EXPECT_EQ(whole->data[static_cast<std::size_t>(largest) / 2], '\0');
    EXPECT_EQ(whole->data.back(), 'E');
    EXPECT_EQ(whole->data.data()[whole->data.size()], '\0');
    // A cache keeps its buffers for the process's life; this one is let go.
    whole->data = {};
    fs::remove(workDir / "data/largest.raw");
    fs::remove(workDir / "data/beyond.raw");
}

TEST(ResourceCache, AVanishedFileIsNotFoundButStaysCached) {
    ResourceCache cache(nullptr);
    writeFile(workDir / "data/gone.raw", "here");
    ASSERT_NE(cache.get("gone.raw"), nullptr);
    fs::remove(workDir / "data/gone.raw");
    EXPECT_EQ(cache.get("gone.raw"), nullptr);
    EXPECT_EQ(cache.entries.size(), 1u);
}

TEST(ResourceCache, TheProgramFolderWinsOverData) {
    const fs::path baseDir = fs::u8path(PHYSFS_getBaseDir());
    EXPECT_TRUE(fs::exists(baseDir / programFile)) << baseDir;
    const std::string name = "kestavo-base-" + std::to_string(processId()) + ".txt";
    writeFile(baseDir / name, "beside the program");
    writeFile(workDir / "data" / name, "in data");
    ResourceCache cache(nullptr);
    Buffer* buffer = cache.get(name);
    fs::remove(baseDir / name);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(contents(buffer), "beside the program");
}

#ifdef _WIN32
// Last: it takes the file system down, and puts it back for any test added after it.
TEST(ResourceCache, NothingIsFoundWithoutAFileSystem) {
    writeFile(workDir / "data/present.raw", "x");
    ASSERT_NE(PHYSFS_deinit(), 0);
    ResourceCache cache(nullptr);
    EXPECT_EQ(cache.get("present.raw"), nullptr);
    EXPECT_TRUE(cache.entries.empty());
    EXPECT_TRUE(cache.mount(programPath));
    EXPECT_NE(cache.get("present.raw"), nullptr);
}
#else
TEST(ResourceCacheDeathTest, NothingIsFoundWithoutAFileSystem) {
    EXPECT_EXIT(
        {
            writeFile(workDir / "data/present.raw", "x");
            PHYSFS_deinit();
            ResourceCache cache(nullptr);
            std::exit(cache.get("present.raw") == nullptr && cache.entries.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
#endif
