#include "resources/Buffer.h"
#include "resources/ResourceCache.h"

#include <gtest/gtest.h>
#include <physfs.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

// The cases of tests/unit/ResourceCacheTest.cpp, which hold the real PhysicsFS to them on Linux,
// here against the Windows file layer (src/platform/windows/), with Windows' own ways to make a
// file that cannot be opened and a sparse file.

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

// The file system is mounted once per process, over a fresh working folder with its own data/.
class MountedFileSystem : public ::testing::Environment {
public:
    void SetUp() override {
        workDir =
            fs::temp_directory_path() / ("kestavo-cache-" + std::to_string(GetCurrentProcessId()));
        fs::create_directories(workDir / "data");
        fs::current_path(workDir);
        ResourceCache cache(nullptr);
        ASSERT_TRUE(cache.mount("windows_file_tests"));
    }
    void TearDown() override {
        fs::current_path(workDir.parent_path());
        fs::remove_all(workDir);
    }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new MountedFileSystem);

} // namespace

TEST(WindowsFileSystem, ReadsAFileOnceAndHandsOutTheSameBuffer) {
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

// Windows names ignore case, so the Linux suite's two files differing only in case are one here.
TEST(WindowsFileSystem, NamesNeedADotAndFollowPhysicsFsRules) {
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

TEST(WindowsFileSystem, EmptyAndUnreadableFilesGiveEmptyBuffers) {
    ResourceCache cache(nullptr);
    writeFile(workDir / "data/empty.raw", "");
    Buffer* empty = cache.get("empty.raw");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->data.size(), 0u);
    ASSERT_GE(empty->data.capacity(), 1u);
    EXPECT_EQ(empty->data.data()[0], '\0');

    // A folder exists under the name but cannot be read as a file: cached as empty.
    fs::create_directories(workDir / "data/folder.raw");
    Buffer* folder = cache.get("folder.raw");
    ASSERT_NE(folder, nullptr);
    EXPECT_TRUE(folder->data.empty());
    EXPECT_EQ(cache.get("folder.raw"), folder);
}

// Another program holding the file without sharing it is Windows' file that cannot be opened.
TEST(WindowsFileSystem, AFileThatCannotBeOpenedGivesAnEmptyBufferOnce) {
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
    EXPECT_NE(said.find("cannot open \"locked.raw\""), std::string::npos) << said;
    // Readable again, but the empty entry stands: the file is not tried a second time.
    EXPECT_EQ(cache.get("locked.raw"), locked);
    EXPECT_TRUE(locked->data.empty());
}

TEST(WindowsFileSystem, FilesUpToTheLargestSignedCountAreRead) {
    struct Case {
        long long length;
        bool fits;
    };
    for (const Case& c : {Case{0, true}, Case{67141636, true}, Case{2147483647LL, true},
                          Case{2147483648LL, false}, Case{-1, false}}) {
        EXPECT_EQ(fitsSignedCount(c.length), c.fits) << c.length;
    }
}

// Real files of the largest readable size and one byte more, sparse so they take no disk; the
// larger is refused without a read, the other is read whole (2 GiB of memory for a moment).
TEST(WindowsFileSystem, ASparseFileOfTheLargestSignedCountIsReadWholeAndOneByteMoreIsNot) {
    const LONGLONG largest = 2147483647;
    auto sparse = [](const fs::path& path, LONGLONG length) {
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
    };
    sparse(workDir / "data/largest.raw", largest);
    sparse(workDir / "data/beyond.raw", largest + 1);
    ResourceCache cache(nullptr);
    Buffer* beyond = cache.get("beyond.raw");
    ASSERT_NE(beyond, nullptr);
    EXPECT_TRUE(beyond->data.empty());
    Buffer* whole = cache.get("largest.raw");
    ASSERT_NE(whole, nullptr);
    ASSERT_EQ(whole->data.size(), static_cast<std::size_t>(largest));
    EXPECT_EQ(whole->data.front(), 'S');
    EXPECT_EQ(whole->data[static_cast<std::size_t>(largest) / 2], '\0');
    EXPECT_EQ(whole->data.back(), 'E');
    EXPECT_EQ(whole->data.data()[whole->data.size()], '\0');
    // A cache keeps its buffers for the process's life; this one is let go.
    whole->data = {};
    fs::remove(workDir / "data/largest.raw");
    fs::remove(workDir / "data/beyond.raw");
}

TEST(WindowsFileSystem, AVanishedFileIsNotFoundButStaysCached) {
    ResourceCache cache(nullptr);
    writeFile(workDir / "data/gone.raw", "here");
    ASSERT_NE(cache.get("gone.raw"), nullptr);
    fs::remove(workDir / "data/gone.raw");
    EXPECT_EQ(cache.get("gone.raw"), nullptr);
    EXPECT_EQ(cache.entries.size(), 1u);
}

TEST(WindowsFileSystem, TheProgramFolderWinsOverData) {
    const fs::path baseDir = fs::u8path(PHYSFS_getBaseDir());
    EXPECT_TRUE(fs::exists(baseDir / "windows_file_tests.exe")) << baseDir;
    const std::string name = "kestavo-base-" + std::to_string(GetCurrentProcessId()) + ".txt";
    writeFile(baseDir / name, "beside the program");
    writeFile(workDir / "data" / name, "in data");
    ResourceCache cache(nullptr);
    Buffer* buffer = cache.get(name);
    fs::remove(baseDir / name);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(contents(buffer), "beside the program");
}

// Last: it takes the file system down, and puts it back for any test added after it.
TEST(WindowsFileSystem, NothingIsFoundWithoutAFileSystem) {
    writeFile(workDir / "data/present.raw", "x");
    ASSERT_NE(PHYSFS_deinit(), 0);
    ResourceCache cache(nullptr);
    EXPECT_EQ(cache.get("present.raw"), nullptr);
    EXPECT_TRUE(cache.entries.empty());
    EXPECT_TRUE(cache.mount("windows_file_tests"));
    EXPECT_NE(cache.get("present.raw"), nullptr);
}
