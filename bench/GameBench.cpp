// The game's own code, timed: each mode prints "metric value" lines, named like the floor's.
// Run it in a folder whose data/ holds dat.raw, as the game is run.
//
// Usage: game-bench frame EYE_Y [PICTURE]   World::render + glFinish with the eye at
//                                 (0, EYE_Y, 0), yaw and pitch as the game starts; PICTURE
//                                 receives the last frame as a PPM
//        game-bench frame-all EYE_Y [PICTURE]   the same with the terrain's culling off
//        game-bench tick          World::update with the ball at rest on the ground
//        game-bench lod           PatchTree::visit of the whole landscape, eye at the centre
#include "BenchSetup.h"
#include "app/Application.h"
#include "resources/ResourceCache.h"
#include "terrain/PatchTree.h"
#include "terrain/Terrain.h"
#include "world/CurrentSpeed.h"
#include "world/Player.h"
#include "world/World.h"
#include "world/WorldConstants.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int warmUpFrames = 3;
constexpr int timedFrames = 20;

// The game as Application::run builds it, on a window of the same settings.
Application* startGame(char** argv) {
    auto* app = new Application;
    bench::openGameWindow(*app, "Kestavo bench");
    if (glewInit() != GLEW_OK) {
        return nullptr;
    }
    app->resources = new ResourceCache(app);
    app->resources->mount(argv[0]);
    app->world = new World(app);
    app->running = true;
    return app;
}

int frame(char** argv, float eyeY, const char* picture, bool culling) {
    Application* app = startGame(argv);
    if (!app) {
        return 1;
    }
    World* world = app->world;
    for (IObject* object : world->objects) {
        if (auto* terrain = dynamic_cast<Terrain*>(object)) {
            terrain->culling = culling;
        }
    }
    // The first tick sets the view's direction from the start yaw and pitch; the second moves
    // the eye to the ball, placed here at the eye wanted, and uploads the matrices.
    world->update(0);
    world->camera.player->position = glm::vec3(0.0f, eyeY, 0.0f);
    world->update(1);
    // The game's frame clears the window to white before the world draws over it.
    app->clear(sf::Color::White);
    // The ball at rest: the colour of speed 0, as the floor draws it.
    currentSpeed = 0.0f;
    std::vector<double> wall;
    std::vector<double> cpu;
    for (int i = 0; i < warmUpFrames + timedFrames; ++i) {
        const double wallStart = bench::wallSeconds();
        const double cpuStart = bench::cpuSeconds();
        world->render(0.0f);
        glFinish();
        if (i >= warmUpFrames) {
            wall.push_back((bench::wallSeconds() - wallStart) * 1e3);
            cpu.push_back((bench::cpuSeconds() - cpuStart) * 1e3);
        }
    }
    const long patches = bench::patchesDrawn([&] { world->render(0.0f); });
    std::printf("frame_ms %.2f\ncpu_ms %.2f\npatches %ld\n", bench::median(wall),
                bench::median(cpu), patches);
    return picture && !bench::savePicture(picture) ? 1 : 0;
}

int tick(char** argv) {
    Application* app = startGame(argv);
    if (!app) {
        return 1;
    }
    World* world = app->world;
    int count = 0;
    // The ball falls and settles first: the ticks of play roll it on the ground.
    for (; count < 600; ++count) {
        world->update(count);
    }
    std::vector<double> perTick;
    for (int batch = 0; batch < 21; ++batch) {
        const double start = bench::wallSeconds();
        for (int i = 0; i < 100; ++i) {
            world->update(count++);
        }
        perTick.push_back((bench::wallSeconds() - start) * 1e4);
    }
    std::printf("tick_us %.1f\n", bench::median(perTick));
    return 0;
}

int lod() {
    // Read at run time, so the compiler cannot fold the decisions away.
    volatile float centre = 0.0f;
    const PatchTree tree(centre, centre, landscapeWidth, landscapeWidth, gridVertices);
    int patches = 0;
    const std::vector<double> perTraversal = bench::nanosecondsPerTraversal([&] {
        patches = 0;
        float sum = 0.0f;
        tree.visit(rootPatch, [&](const Patch& patch) {
            sum += patch.minX;
            ++patches;
        });
        return sum;
    });
    std::printf("lod_ns %.1f\npatches %d\n", bench::median(perTraversal), patches);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if ((mode == "frame" || mode == "frame-all") && (argc == 3 || argc == 4)) {
        return frame(argv, std::stof(argv[2]), argc == 4 ? argv[3] : nullptr, mode == "frame");
    }
    if (mode == "tick" && argc == 2) {
        return tick(argv);
    }
    if (mode == "lod" && argc == 2) {
        return lod();
    }
    std::fprintf(
        stderr,
        "usage: game-bench frame EYE_Y [PICTURE] | frame-all EYE_Y [PICTURE] | tick | lod\n");
    return 2;
}
