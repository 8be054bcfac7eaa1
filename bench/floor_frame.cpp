// The least a frame of the start view can cost: the game's terrain draws (same grid, same
// shaders, same state, same window) and the swap, with nothing else.
//
// Usage: floor_frame HEIGHTS_FILE [EYE_HEIGHT | drop] [FRAMES] [FIRST_TIMED]
//   EYE_HEIGHT  a fixed eye over the middle of the map (default 1000, where the ball spawns)
//   drop        swap n shows the eye where the game's swap n shows it while the ball drops
//               from its spawn (one tick per frame, as when frames take over 10 ms); valid
//               until the ball lands, about swap 190 on the default map
//   FRAMES      frames drawn (default 60)
//   FIRST_TIMED the first swap whose frame time counts (default 11: ten to warm up)
#include "floor_support.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

// The ball's height after `steps` ticks of the game's physics: four substeps of 1/60 s each
// (stepSimulation(0.125, 4, 1/60) is capped at four), semi-implicit Euler from rest at 1000.
float dropHeight(int steps) {
    float height = 1000.0f, speed = 0.0f;
    const float dt = 1.0f / 60.0f;
    for (int i = 0; i < 4 * steps; ++i) {
        speed -= 9.8f * dt;
        height += speed * dt;
    }
    return height;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: floor_frame HEIGHTS_FILE [EYE_HEIGHT | drop] [FRAMES] "
                             "[FIRST_TIMED]\n");
        return 2;
    }
    const bool drop = argc > 2 && std::strcmp(argv[2], "drop") == 0;
    const float eyeHeight = argc > 2 && !drop ? std::stof(argv[2]) : 1000.0f;
    const int frames = argc > 3 ? std::max(1, std::stoi(argv[3])) : 60;
    const int firstTimed = argc > 4 ? std::max(1, std::stoi(argv[4])) : 11;

    std::unique_ptr<float[]> samples;
    int side = 0;
    if (!floorbench::readHeights("floor_frame", argv[1], samples, side))
        return 1;

    sf::Window window;
    floorbench::openWindow(window);
    if (glewInit() != GLEW_OK)
        return 1;
    const GLuint texture = floorbench::uploadHeights(samples.get(), side);
    samples.reset();
    floorbench::TerrainDraws terrain;

    int patches = 0;
    std::vector<double> times;
    for (int swap = 1; swap <= frames; ++swap) {
        // The game's swap n is drawn after n - 1 ticks, with the eye the ball had one tick
        // earlier (the camera follows the ball before the physics steps).
        terrain.setCamera(
            glm::vec3(0.0f, drop ? dropHeight(std::max(0, swap - 2)) : eyeHeight, 0.0f));
        const double start = floorbench::monotonicSeconds();
        patches = terrain.draw(texture);
        window.display();
        glFinish();
        if (swap >= firstTimed)
            times.push_back((floorbench::monotonicSeconds() - start) * 1e3);
    }
    if (times.empty())
        return 1;
    std::sort(times.begin(), times.end());
    std::printf("patches=%d\n", patches);
    std::printf("timed_frames=%zu\n", times.size());
    std::printf("median_frame_ms=%.3f\n", times[times.size() / 2]);
    std::printf("p10_frame_ms=%.3f\n", times[times.size() / 10]);
    std::printf("p90_frame_ms=%.3f\n", times[times.size() * 9 / 10]);
    return 0;
}
