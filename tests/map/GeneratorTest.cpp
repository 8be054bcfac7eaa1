#include "generate/Generator.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

using namespace kestavo::map;
using namespace maptest;

namespace {

std::vector<unsigned char> generateWithTool(const TempDir& dir,
                                            const std::vector<std::string>& extra) {
    const std::string out = dir.path("map.raw");
    std::vector<std::string> args = {"generate", "-o", out};
    args.insert(args.end(), extra.begin(), extra.end());
    const RunResult run = runTool(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Success is silent when stderr is not a terminal.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    return readBytes(out);
}

std::uint64_t fnv1a(const std::vector<unsigned char>& bytes) {
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (unsigned char b : bytes) {
        h = (h ^ b) * 0x100000001B3ull;
    }
    return h;
}

} // namespace

TEST(Generate, SameSeedGivesSameBytesAndOtherSeedsDiffer) {
    TempDir dir;
    const auto first = generateWithTool(dir, {"--seed", "7", "--size", "257"});
    const auto again = generateWithTool(dir, {"--seed", "7", "--size", "257"});
    const auto other = generateWithTool(dir, {"--seed", "8", "--size", "257"});
    const auto defaultSeed = generateWithTool(dir, {"--size", "257"});
    const auto seedOne = generateWithTool(dir, {"--seed", "1", "--size", "257"});
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other);
    EXPECT_EQ(defaultSeed, seedOne);
}

TEST(Generate, BytesAreTheSameOnEveryMachine) {
    // Pins the landscape of seed 1: a change here changes every player's default map, so it
    // must be deliberate. Also catches compilers or CPUs that round differently.
    TempDir dir;
    EXPECT_EQ(fnv1a(generateWithTool(dir, {"--size", "65"})), 0x8031D3ECE6024C4Bull);
}

TEST(Generate, ResultDoesNotDependOnThreadCount) {
    GeneratorOptions options;
    options.seed = 12345;
    options.size = 301;
    std::vector<std::vector<float>> results;
    for (unsigned threads : {1u, 2u, 3u, 8u}) {
        options.threads = threads;
        results.push_back(generateLandscape(options).heights);
    }
    for (std::size_t i = 1; i < results.size(); ++i) {
        EXPECT_EQ(results[0], results[i]) << "thread count #" << i;
    }
}

TEST(Generate, SmallerOddMapIsTheMiddleOfALargerOne) {
    // Generated samples sit 15 units apart around the origin whatever N is.
    GeneratorOptions options;
    options.size = 257;
    const HeightGrid big = generateLandscape(options);
    options.size = 129;
    const HeightGrid small = generateLandscape(options);
    const int offset = (257 - 129) / 2;
    for (int r = 0; r < small.size; r += 7) {
        for (int c = 0; c < small.size; c += 5) {
            ASSERT_EQ(small.at(r, c), big.at(r + offset, c + offset)) << r << "," << c;
        }
    }
}

TEST(Generate, ProgressIsReportedUpToTheEnd) {
    GeneratorOptions options;
    options.size = 200;
    std::vector<double> seen;
    generateLandscape(options, [&](double f) { seen.push_back(f); });
    ASSERT_GE(seen.size(), 10u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), 1.0);
}

TEST(Generate, ProgressKeepsComingWhileTheReportingThreadIsHeldUp) {
    // The first report stalls its thread, as a busy machine may; the other thread's rows must
    // still be reported, in order, not only the end.
    GeneratorOptions options;
    options.size = 200;
    options.threads = 2;
    std::vector<double> seen;
    generateLandscape(options, [&](double f) {
        if (seen.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        seen.push_back(f);
    });
    ASSERT_GE(seen.size(), 50u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), 1.0);
}

// The map the game ships with, made once by the real tool and checked for play.
TEST(Generate, DefaultMapIsFitForPlay) {
    TempDir dir;
    const std::vector<unsigned char> bytes = generateWithTool(dir, {});
    constexpr int n = 4097;
    ASSERT_EQ(bytes.size(), 67141636u); // 4 * N * N, nothing else
    const std::vector<float> h = decodeFloatsLE(bytes);
    auto at = [&](int r, int c) { return static_cast<double>(h[std::size_t(r) * n + c]); };

    double lo = INFINITY, hi = -INFINITY;
    for (float v : h) {
        ASSERT_TRUE(std::isfinite(v));
        lo = std::min<double>(lo, v);
        hi = std::max<double>(hi, v);
    }
    // Room to roll: real relief, but within the range the camera and physics are tuned for.
    EXPECT_GT(lo, -2500.0);
    EXPECT_LT(hi, 3500.0);
    EXPECT_GT(hi - lo, 2500.0);

    // The ball (radius 10) is dropped at (0, 1000, 0): the ground under it must be far lower.
    EXPECT_LT(at(n / 2, n / 2), 900.0);

    // Slopes: mostly rollable, almost nothing sheer, and not a flat plain.
    std::size_t rollable = 0, sheer = 0, cells = 0;
    for (int r = 0; r + 1 < n; ++r) {
        for (int c = 0; c + 1 < n; ++c) {
            const double dx = (at(r, c + 1) - at(r, c)) / 15.0;
            const double dz = (at(r + 1, c) - at(r, c)) / 15.0;
            const double slope = std::sqrt(dx * dx + dz * dz);
            rollable += slope >= 0.02 && slope <= 0.6;
            sheer += slope > 1.5;
            ++cells;
        }
    }
    EXPECT_GT(double(rollable) / cells, 0.8);
    EXPECT_LT(double(sheer) / cells, 0.001);

    // Hills show within sight of the start: a few hundred units of relief within 3000 units.
    double nearLo = INFINITY, nearHi = -INFINITY;
    for (int r = n / 2 - 200; r <= n / 2 + 200; ++r) {
        for (int c = n / 2 - 200; c <= n / 2 + 200; ++c) {
            nearLo = std::min(nearLo, at(r, c));
            nearHi = std::max(nearHi, at(r, c));
        }
    }
    EXPECT_GT(nearHi - nearLo, 200.0);
}
