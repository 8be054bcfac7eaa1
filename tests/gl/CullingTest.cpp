#include "GlTestEnvironment.h"

#include "terrain/PatchCuller.h"
#include "terrain/Terrain.h"
#include "world/CurrentSpeed.h"
#include "world/World.h"
#include "world/WorldConstants.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Hills and a tall peak north-east of the centre, valleys below sea level elsewhere.
std::vector<float> relief(int side) {
    std::vector<float> samples(static_cast<std::size_t>(side) * side);
    for (int r = 0; r < side; ++r) {
        for (int c = 0; c < side; ++c) {
            const double u = static_cast<double>(c) / (side - 1);
            const double v = static_cast<double>(r) / (side - 1);
            const double peak = std::exp(-(std::pow(u - 0.62, 2) + std::pow(v - 0.41, 2)) * 300.0);
            samples[static_cast<std::size_t>(r) * side + c] =
                static_cast<float>(400.0 * std::sin(u * 37.0) * std::cos(v * 23.0) +
                                   250.0 * std::sin((u + v) * 91.0) + 4500.0 * peak + 150.0);
        }
    }
    return samples;
}

struct Pose {
    const char* name;
    float x, y, z;
    float yaw, pitch;
    float speed;
    // Whether the frame shows lines at all: a blank one would pass with every patch culled.
    bool shows = true;
    // Over the flat landscape drawn without a height file instead of the hills.
    bool flat = false;
};

std::vector<unsigned char> frame(World* world, const Pose& pose, bool culling) {
    world->camera.player = nullptr;
    world->camera.reset();
    world->camera.position = glm::vec3(pose.x, pose.y, pose.z);
    world->camera.yaw = pose.yaw;
    world->camera.pitch = pose.pitch;
    currentSpeed = pose.speed;
    world->update(0);
    world->terrain()->culling = culling;
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    world->render(0.0f);
    return gltest::readPixels();
}

} // namespace

TEST(Culling, SkippedPatchesNeverChangeAPixel) {
    gltest::writeFile("dat.raw", relief(1025));
    World* hills = gltest::freshWorld();
    gltest::removeFile("dat.raw");
    World* flat = gltest::freshWorld();
    const float turn = startYaw;
    const float half = landscapeHalfWidth;
    const Pose poses[] = {
        {"start drop", 0, dropHeight, 0, turn, 0, 0},
        {"on the ground, level", 0, 160, 0, turn, 0, 0},
        {"on the ground, towards the peak", 0, 160, 0, 2.2f, 0, 0},
        {"looking up steeply", 0, 300, 0, turn, 1.3f, 0, false},
        {"looking down steeply", 0, 1000, 0, 0.4f, -1.3f, 0},
        {"high above", 0, 3000, 0, turn, 0, 0},
        {"very high, looking down", 0, 20000, 0, 1.0f, -1.0f, 0, false},
        {"corner -x -z", -half, 600, -half, 0.7f, -0.1f, 0},
        {"corner +x -z", half, 600, -half, -0.7f, -0.1f, 0},
        {"corner -x +z", -half, 600, half, 2.4f, -0.1f, 0},
        {"corner +x +z", half, 600, half, -2.4f, -0.1f, 0},
        {"edge +x, looking out", half, 400, 0, 1.57f, 0, 0, false},
        {"edge -z, along it", 0, 400, -half, 1.57f, -0.05f, 0},
        {"outside, looking back", 45000, 2000, 45000, -2.36f, -0.05f, 0, false},
        {"far outside", 200000, 1000, 0, -1.57f, 0, 0, false},
        {"under the landscape", 0, -800, 0, turn, 0.8f, 0},
        {"speed 425", 0, 1000, 0, turn, 0, 425},
        {"winning speed", 0, 1000, 0, turn, 0, winningSpeed},
        {"speed 1300, unclamped colour", 0, 1000, 0, turn, 0, 1300},
        {"speed 1300, high above", 0, 3000, 0, turn, -0.2f, 1300},
        // The margins. The horizon a few pixels inside the bottom and the top edge puts whole
        // rows of distant patches within 4 pixels of that edge.
        {"flat, grazing, horizon 3 px above the bottom", 0, 20, 0, turn, 0.5627f, 0, true, true},
        {"flat, grazing, horizon 2 px below the top", 0, 20, 0, turn, -0.5687f, 0, true, true},
        {"flat, across the left and right edges", 0, 20, 0, 3.64f, -0.05f, 0, true, true},
        {"flat, eye 0.3 above: patches across the near plane", 0, 0.3f, 0, 1.0f, -0.3f, 0, true,
         true},
        {"hills, horizon 2 px below the top", 0, 300, 0, turn, -0.5687f, 0},
        // Low and looking down: every corner of the patches in view is within a few hundred
        // units of the eye, some behind it.
        {"flat, eye 20 above, looking straight down", 0, 20, 0, turn, -1.55f, 0, true, true},
        {"flat, eye 3 above, looking down", 0, 3, 0, 0.5f, -0.9f, 0, true, true},
        {"hills, eye 30 above, looking down", 0, 140, 0, 2.2f, -1.2f, 0},
        {"steep, level at the peak's flank", 9900, 4000, -5530, 4.712f, 0, 0},
        {"steep, over the peak", 7373, 6000, -3000, turn, -0.6f, 0},
        // The fog's edge in full view, at rest, halfway, at the goal and past it.
        {"fog edge, speed 0", 0, 8000, 0, turn, -0.22f, 0},
        {"fog edge, speed 425", 0, 8000, 0, turn, -0.22f, 425},
        {"fog edge, speed 850", 0, 8000, 0, turn, -0.22f, 850},
        {"fog edge, speed 1300", 0, 8000, 0, turn, -0.22f, 1300},
    };
    for (const Pose& pose : poses) {
        World* world = pose.flat ? flat : hills;
        const std::vector<unsigned char> all = frame(world, pose, false);
        const std::vector<unsigned char> culled = frame(world, pose, true);
        std::size_t differing = 0, lines = 0;
        for (std::size_t i = 0; i < all.size(); ++i) {
            differing += all[i] != culled[i];
            lines += all[i] != 255;
        }
        EXPECT_EQ(differing, 0u) << pose.name;
        if (pose.shows) {
            EXPECT_GT(lines, 1000u) << pose.name << " shows no landscape";
        }
    }
    currentSpeed = 0.0f;
}

TEST(Culling, AHeightTextureTheGlRejectsLeavesTheBoundsFlat) {
    // The upload fails for real: with a 16-byte pixel buffer bound, the GL reads the samples'
    // address as an offset into that buffer, far beyond its end, and rejects the texture.
    GLuint tiny = 0;
    glGenBuffers(1, &tiny);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, tiny);
    glBufferData(GL_PIXEL_UNPACK_BUFFER, 16, nullptr, GL_STATIC_DRAW);
    gltest::writeFile("dat.raw", std::vector<float>(std::size_t{65} * 65, 5000.0f));
    ::testing::internal::CaptureStderr();
    World* world = gltest::freshWorld();
    const std::string log = ::testing::internal::GetCapturedStderr();
    gltest::removeFile("dat.raw");
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glDeleteBuffers(1, &tiny);
    EXPECT_NE(log.find("did not take the 65 by 65 height texture"), std::string::npos) << log;

    // Drawn flat at 0; bounds at 5000 would cull the ground near the eye, above the screen.
    const std::vector<unsigned char> all = frame(world, {"low", 0, 100, 0, 3.14f, -0.2f, 0}, false);
    const std::vector<unsigned char> culled =
        frame(world, {"low", 0, 100, 0, 3.14f, -0.2f, 0}, true);
    std::size_t lines = 0, differing = 0;
    for (std::size_t i = 0; i < all.size(); i += 4) {
        lines += all[i + 2] > 200 && all[i] < 60;
        differing += std::memcmp(&all[i], &culled[i], 4) != 0;
    }
    EXPECT_GT(lines, 1000u) << "the flat ground shows";
    EXPECT_EQ(differing, 0u);
}

TEST(Culling, WhiteFogDepthFollowsTheColoursDistanceFromWhite) {
    // Blue at rest, purple halfway and red at the goal are all a whole step from white in some
    // channel: 1500 * (1 + sqrt(27 ln 2) / 0.3) * 1.01, where the fog factor is 2^-27.
    const float atRest = whiteFogDepth(terrainColor(0.0f));
    EXPECT_NEAR(atRest, 23361.707f, 0.01f);
    EXPECT_EQ(whiteFogDepth(terrainColor(425.0f)), atRest);
    EXPECT_EQ(whiteFogDepth(terrainColor(850.0f)), atRest);
    // Past the goal the colour leaves the unit range (red 1.53, blue -0.53) and the fog needs
    // further to hide it.
    EXPECT_NEAR(whiteFogDepth(terrainColor(1300.0f)), 23608.307f, 0.01f);
    // A speed that is not a number (physics gone wrong) turns the fog test off.
    EXPECT_TRUE(std::isinf(whiteFogDepth(terrainColor(NAN))));
}
