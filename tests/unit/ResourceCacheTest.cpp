#include "resources/ResourceCache.h"
#include "resources/Buffer.h"

#include <gtest/gtest.h>
#include <physfs.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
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

TEST(ResourceCache, AFileThatCannotBeOpenedGivesAnEmptyBufferOnce) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "root opens any file";
    }
    ResourceCache cache(nullptr);
    const fs::path path = workDir / "data/locked.raw";
    writeFile(path, "secret");
    fs::permissions(path, fs::perms::none);
    Buffer* locked = cache.get("locked.raw");
    fs::permissions(path, fs::perms::owner_all);
    ASSERT_NE(locked, nullptr);
    EXPECT_TRUE(locked->data.empty());
    // Readable again, but the empty entry stands: the file is not tried a second time.
    EXPECT_EQ(cache.get("locked.raw"), locked);
    EXPECT_TRUE(locked->data.empty());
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
