#include "resources/ResourceCache.h"
#include "resources/Buffer.h"

#include <gtest/gtest.h>
#include <physfs.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <string>
#include <unistd.h>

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
        char pattern[] = "/tmp/kestavo-cache-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        workDir = pattern;
        fs::create_directories(workDir / "data");
        fs::current_path(workDir);
        ResourceCache cache(nullptr);
        ASSERT_TRUE(cache.mount("/proc/self/exe"));
    }
    void TearDown() override { fs::remove_all(workDir); }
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

TEST(ResourceCache, NamesAreExactAndNeedADot) {
    ResourceCache cache(nullptr);
    writeFile(workDir / "data/case.raw", "small");
    writeFile(workDir / "data/CASE.RAW", "capital");
    writeFile(workDir / "data/noext", "x");
    writeFile(workDir / "data/dir.d/plain", "in a dotted folder");
    writeFile(workDir / "data/trailing.", "dot at the end");

    Buffer* small = cache.get("case.raw");
    Buffer* capital = cache.get("CASE.RAW");
    ASSERT_NE(small, nullptr);
    ASSERT_NE(capital, nullptr);
    EXPECT_NE(small, capital);
    EXPECT_EQ(contents(small), "small");
    EXPECT_EQ(contents(capital), "capital");

    EXPECT_EQ(cache.get("noext"), nullptr);
    EXPECT_EQ(cache.entries.size(), 2u);
    EXPECT_EQ(cache.get("missing.raw"), nullptr);
    EXPECT_EQ(cache.entries.size(), 2u);

    ASSERT_NE(cache.get("dir.d/plain"), nullptr);
    EXPECT_EQ(contents(cache.get("dir.d/plain")), "in a dotted folder");
    ASSERT_NE(cache.get("trailing."), nullptr);
    EXPECT_EQ(cache.entries.size(), 4u);
}

TEST(ResourceCache, EmptyAndUnreadableFilesGiveEmptyBuffers) {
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
            if (!locked || !locked->data.empty()) {
                std::exit(3);
            }
            // Readable again, but the empty entry stands: the file is not tried a second time.
            fs::permissions(path, fs::perms::owner_all);
            std::exit(cache.get("locked.raw") == locked && locked->data.empty() ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "cannot open \"locked.raw\"");
}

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
    const off_t largest = 2147483647;
    auto sparse = [](const fs::path& path, off_t length) {
        writeFile(path, "S");
        ASSERT_EQ(truncate(path.c_str(), length), 0);
        const int file = open(path.c_str(), O_WRONLY);
        ASSERT_GE(file, 0);
        EXPECT_EQ(pwrite(file, "E", 1, length - 1), 1);
        close(file);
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

TEST(ResourceCache, AVanishedFileIsNotFoundButStaysCached) {
    ResourceCache cache(nullptr);
    writeFile(workDir / "data/gone.raw", "here");
    ASSERT_NE(cache.get("gone.raw"), nullptr);
    fs::remove(workDir / "data/gone.raw");
    EXPECT_EQ(cache.get("gone.raw"), nullptr);
    EXPECT_EQ(cache.entries.size(), 1u);
}

TEST(ResourceCache, TheProgramFolderWinsOverData) {
    const fs::path baseDir = PHYSFS_getBaseDir();
    const std::string name = "kestavo-base-" + std::to_string(getpid()) + ".txt";
    writeFile(baseDir / name, "beside the program");
    writeFile(workDir / "data" / name, "in data");
    ResourceCache cache(nullptr);
    Buffer* buffer = cache.get(name);
    fs::remove(baseDir / name);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(contents(buffer), "beside the program");
}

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
