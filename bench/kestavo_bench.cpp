// The game's own code under Google Benchmark: the level-of-detail traversal alone, the map's
// read and the passes over its samples at start-up (each beside the least that step needs), the
// tick (World::update) and the frame (World::render + glFinish) of a World on a real window.
//
// The GL cases need a display and a height map: KESTAVO_BENCH_MAP names the map file
// (default data/dat.raw under the working folder); without either they are skipped.
#include "app/Application.h"
#include "resources/Buffer.h"
#include "resources/ResourceCache.h"
#include "terrain/HeightData.h"
#include "terrain/PatchTree.h"
#include "world/World.h"

#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// ---- Level of detail ------------------------------------------------------------------------

void lodTraversal(benchmark::State& state, float cameraX, float cameraZ) {
    const PatchTree tree(cameraX, cameraZ, 61440.0f, 61440.0f, 33);
    long patches = 0;
    for (auto _ : state) {
        patches = 0;
        tree.visit(rootPatch, [&](const Patch& patch) {
            benchmark::DoNotOptimize(patch);
            ++patches;
        });
    }
    state.counters["patches"] = static_cast<double>(patches);
}
BENCHMARK_CAPTURE(lodTraversal, centre, 0.0f, 0.0f);
BENCHMARK_CAPTURE(lodTraversal, corner, -30720.0f, -30720.0f);
BENCHMARK_CAPTURE(lodTraversal, far_away, 1.0e6f, 1.0e6f);

// ---- A game on a real window ----------------------------------------------------------------

Application* game = nullptr;
std::string skipReason;
fs::path workDir;

// Opens the game's window, mounts the file system over a working folder whose data/ holds the
// map, and leaves the context current. Returns false with a reason.
bool openGame() {
    if (!std::getenv("DISPLAY")) {
        skipReason = "no DISPLAY";
        return false;
    }
    const char* named = std::getenv("KESTAVO_BENCH_MAP");
    const fs::path map = fs::absolute(named && *named ? fs::path(named) : "data/dat.raw");
    if (!fs::exists(map)) {
        skipReason = "no height map at " + map.string();
        return false;
    }
    char pattern[] = "/tmp/kestavo-bench-XXXXXX";
    if (!mkdtemp(pattern)) {
        skipReason = "cannot make a working folder";
        return false;
    }
    workDir = pattern;
    fs::create_directories(workDir / "data");
    // The file system refuses symbolic links: a hard link where it can, else a copy.
    std::error_code linkError;
    fs::create_hard_link(map, workDir / "data" / "dat.raw", linkError);
    if (linkError)
        fs::copy_file(map, workDir / "data" / "dat.raw");
    fs::current_path(workDir);

    game = new Application;
    sf::ContextSettings settings(32, 8, 16, 2, 0);
    game->create(sf::VideoMode(1024, 600, 32), "Kestavo bench", sf::Style::Close, settings);
    if (!game->isOpen() || glewInit() != GLEW_OK) {
        skipReason = "no window or GL";
        game = nullptr;
        return false;
    }
    game->resources = new ResourceCache(game);
    game->resources->mount("/proc/self/exe");
    game->running = true;
    return true;
}

// A new World on the shared window, as the game builds it. Worlds are never freed (the game
// does not free its World either) and each holds the map's texture, so each case builds one
// once and keeps it over the runs the library makes of the case.
World* newWorld() {
    game->setActive(true);
    game->world = new World(game);
    return game->world;
}

void tick(benchmark::State& state) {
    if (!game) {
        state.SkipWithError(skipReason.c_str());
        return;
    }
    static World* const world = newWorld();
    static int count = 0;
    game->world = world;
    // Let the ball fall and settle first: the ticks of play roll it on the ground.
    for (; count < 600; ++count)
        world->update(count);
    for (auto _ : state)
        world->update(count++);
    state.counters["eye_y"] = world->camera.position.y;
}
BENCHMARK(tick)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// ---- Reading the map at start-up ------------------------------------------------------------

// The game's read: a Buffer through the virtual file system (zero-filled, then read).
void readMapBuffer(benchmark::State& state) {
    if (!game) {
        state.SkipWithError(skipReason.c_str());
        return;
    }
    for (auto _ : state) {
        auto* buffer = new Buffer(game, "dat.raw");
        benchmark::DoNotOptimize(buffer->data.data());
        delete buffer;
    }
}
BENCHMARK(readMapBuffer)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Its floor: one read straight into memory that nothing touched before.
void readMapPlain(benchmark::State& state) {
    if (!game) {
        state.SkipWithError(skipReason.c_str());
        return;
    }
    for (auto _ : state) {
        FILE* file = std::fopen("data/dat.raw", "rb");
        if (!file) {
            state.SkipWithError("cannot open data/dat.raw");
            break;
        }
        std::fseek(file, 0, SEEK_END);
        const auto bytes = static_cast<std::size_t>(std::ftell(file));
        std::fseek(file, 0, SEEK_SET);
        std::unique_ptr<char[]> data(new char[bytes]);
        benchmark::DoNotOptimize(std::fread(data.get(), 1, bytes, file));
        std::fclose(file);
        benchmark::DoNotOptimize(data.get());
    }
}
BENCHMARK(readMapPlain)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The two passes the game makes over the samples before the texture and the shape.
void samplePasses(benchmark::State& state) {
    if (!game) {
        state.SkipWithError(skipReason.c_str());
        return;
    }
    Buffer buffer(game, "dat.raw");
    auto* samples = reinterpret_cast<float*>(buffer.data.data());
    const int side = gridSide(buffer.data.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(replaceNonFinite(samples, side));
        benchmark::DoNotOptimize(heightRange(samples, side));
    }
}
BENCHMARK(samplePasses)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The same work in one pass: non-finite samples become 0 and the range is taken as it goes,
// with the same result (the range starts at 0 and sees no NaN once they are replaced).
void samplePassFused(benchmark::State& state) {
    if (!game) {
        state.SkipWithError(skipReason.c_str());
        return;
    }
    Buffer buffer(game, "dat.raw");
    auto* samples = reinterpret_cast<float*>(buffer.data.data());
    const std::size_t count = buffer.data.size() / sizeof(float);
    for (auto _ : state) {
        std::size_t replaced = 0;
        float low = 0.0f, high = -FLT_MAX;
        for (std::size_t i = 0; i < count; ++i) {
            float sample = samples[i];
            if (!std::isfinite(sample)) {
                sample = 0.0f;
                samples[i] = 0.0f;
                ++replaced;
            }
            low = sample < low ? sample : low;
            high = sample > high ? sample : high;
        }
        benchmark::DoNotOptimize(replaced);
        benchmark::DoNotOptimize(low);
        benchmark::DoNotOptimize(high);
    }
}
BENCHMARK(samplePassFused)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// ---- Tick and frame -------------------------------------------------------------------------

// A World at the start view: two ticks after it is built, the first setting the matrices from
// the ball's spawn, the second reading the ball's position back from the physics, so the camera
// is at the ball dropped over the middle of the map.
World* startViewWorld() {
    World* world = newWorld();
    world->update(0);
    world->update(1);
    return world;
}

// The frame at the start view.
void frameStartView(benchmark::State& state) {
    if (!game) {
        state.SkipWithError(skipReason.c_str());
        return;
    }
    static World* const world = startViewWorld();
    game->world = world;
    state.counters["eye_y"] = world->camera.position.y;
    for (auto _ : state) {
        world->render(0.0f);
        glFinish();
    }
}
BENCHMARK(frameStartView)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The whole frame the game's loop renders there: the world, the heads-up text and the swap.
void frameWithHeadsUp(benchmark::State& state) {
    if (!game) {
        state.SkipWithError(skipReason.c_str());
        return;
    }
    static World* const world = startViewWorld();
    game->world = world;
    for (auto _ : state) {
        game->render(0.0f);
        glFinish();
    }
}
BENCHMARK(frameWithHeadsUp)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (!openGame())
        std::fprintf(stderr, "kestavo_bench: GL cases skipped: %s\n", skipReason.c_str());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!workDir.empty())
        fs::remove_all(workDir);
    return 0;
}
