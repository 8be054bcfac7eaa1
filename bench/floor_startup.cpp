// The least a start-up to the first frame can cost: the game's window, the height file read
// whole, the same float texture, the same collision shape in a dynamics world, the terrain
// shaders, and one frame shown. The game's first frame is black (its fade-in starts opaque),
// so the floor's is a black clear; "terrain" draws the start view instead, for comparison.
// Usage: floor_startup HEIGHTS_FILE [black|terrain]
#include "floor_support.h"

#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <btBulletDynamicsCommon.h>

#include <cfloat>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

double last = 0.0;

// Prints how long the step since the previous call took.
void phase(const char* name) {
    const double now = floorbench::monotonicSeconds();
    std::printf("phase %-22s %8.1f ms\n", name, (now - last) * 1e3);
    last = now;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3 ||
        (argc == 3 && std::strcmp(argv[2], "black") != 0 && std::strcmp(argv[2], "terrain") != 0)) {
        std::fprintf(stderr, "usage: floor_startup HEIGHTS_FILE [black|terrain]\n");
        return 2;
    }
    const bool drawTerrain = argc == 3 && std::strcmp(argv[2], "terrain") == 0;
    last = floorbench::monotonicSeconds();
    sf::Window window;
    floorbench::openWindow(window);
    phase("window");
    if (glewInit() != GLEW_OK)
        return 1;
    floorbench::TerrainDraws terrain;
    phase("glewInit, shaders");

    std::unique_ptr<float[]> samples;
    int side = 0;
    if (!floorbench::readHeights("floor_startup", argv[1], samples, side))
        return 1;
    const std::size_t count = static_cast<std::size_t>(side) * static_cast<std::size_t>(side);

    phase("read file");
    const GLuint texture = floorbench::uploadHeights(samples.get(), side);
    phase("texture");

    // The shape needs the height range (from 0 at the lowest, as the game takes it): one pass.
    float minHeight = 0.0f, maxHeight = -FLT_MAX;
    for (std::size_t i = 0; i < count; ++i) {
        const float sample = samples[i];
        minHeight = sample < minHeight ? sample : minHeight;
        maxHeight = sample > maxHeight ? sample : maxHeight;
    }
    btDbvtBroadphase broadphase;
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
    world.setGravity(btVector3(0, -9.8f, 0));
    btHeightfieldTerrainShape shape(side, side, samples.get(), 1.0f, minHeight, maxHeight, 1,
                                    PHY_FLOAT, false);
    shape.setLocalScaling(btVector3(15, 1, 15));
    shape.setUseDiamondSubdivision(true);
    btRigidBody ground(btRigidBody::btRigidBodyConstructionInfo(0, nullptr, &shape));
    btTransform origin;
    origin.setIdentity();
    origin.setOrigin(btVector3(0, (minHeight + maxHeight) * 0.5f, 0));
    ground.setWorldTransform(origin);
    world.addRigidBody(&ground);
    phase("physics");

    int patches = 0;
    if (drawTerrain) {
        terrain.setCamera(glm::vec3(0.0f, 1000.0f, 0.0f));
        patches = terrain.draw(texture);
    } else {
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    window.display();
    glFinish();
    const double firstFrame = floorbench::secondsSinceProcessStart();
    phase("first frame");

    std::printf("first_frame_s=%.4f\n", firstFrame);
    std::printf("patches=%d\n", patches);
    std::printf("vmhwm_kb=%ld\n", floorbench::statusKb("VmHWM"));
    world.removeRigidBody(&ground);
    return 0;
}
