#include "DrawnSurface.h"
#include "GlTestEnvironment.h"
#include "TextureLimit.h"

#include "app/WindowSize.h"
#include "terrain/Terrain.h"
#include "world/Camera.h"
#include "world/CurrentSpeed.h"
#include "world/World.h"

#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

// A GL whose textures stop short of the default map's 4097 samples, as a Raspberry Pi 4's do at
// 4096: the map is drawn and felt at the widest they take, not flat.

namespace {

// The map tool's landscape (seed 1) at `side` samples, written as dat.raw.
std::vector<float> generatedMap(int side) {
    const std::string file = (gltest::dataDir() / "dat.raw").string();
    const std::string command =
        std::string(KESTAVO_MAP_BIN) + " generate --size " + std::to_string(side) + " -o " + file;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::vector<float> samples(static_cast<std::size_t>(side) * side);
    std::FILE* in = std::fopen(file.c_str(), "rb");
    EXPECT_NE(in, nullptr);
    if (in) {
        EXPECT_EQ(std::fread(samples.data(), sizeof(float), samples.size(), in), samples.size());
        std::fclose(in);
    }
    return samples;
}

struct Built {
    World* world;
    std::string log;
};

// The world the game builds from data/dat.raw on a GL whose textures stop at `largest` (0: at
// Mesa's own limit), with what it wrote to standard error.
Built worldWithTexturesUpTo(int largest) {
    gltest::limitTextureSize(largest);
    ::testing::internal::CaptureStderr();
    World* world = gltest::freshWorld();
    const std::string log = ::testing::internal::GetCapturedStderr();
    gltest::limitTextureSize(0);
    return {world, log};
}

std::vector<unsigned char> drawFrom(World* world, glm::vec3 eye, float pitch) {
    world->camera.player = nullptr; // keep the eye where the test puts it
    world->camera.reset();
    world->camera.position = eye;
    world->camera.pitch = pitch;
    world->update(0);
    glClearColor(1, 1, 1, 1);
    world->render(0.0f);
    return gltest::readPixels();
}

GLint textureWidth(const Terrain* terrain) {
    glBindTexture(GL_TEXTURE_2D, terrain->heightTexture);
    GLint held = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &held);
    return held;
}

// Pixels whose colour differs by more than a faint line's shade.
int differing(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    int count = 0;
    for (std::size_t i = 0; i < a.size(); i += 4) {
        int most = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            most = std::max(most, std::abs(a[i + k] - b[i + k]));
        }
        count += most > 24 ? 1 : 0;
    }
    return count;
}

// Pixels of the blue wireframe, not the white around it.
int linePixels(const std::vector<unsigned char>& pixels) {
    int count = 0;
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        count += pixels[i + 2] > pixels[i] + 24 ? 1 : 0;
    }
    return count;
}

} // namespace

TEST(NarrowTextures, TheDefaultMapIsDrawnAsTheMapToolMakesItAtTheirWidest) {
    currentSpeed = 0.0f;
    generatedMap(4097);
    const Built narrow = worldWithTexturesUpTo(4096);
    const Built full = worldWithTexturesUpTo(0);
    // The tool lays every map out 15 units a sample round the centre, so its 4096-sample map is
    // the default landscape at the very points the narrower texture's texels are drawn.
    generatedMap(4096);
    const Built made = worldWithTexturesUpTo(0);
    gltest::removeFile("dat.raw");

    EXPECT_EQ(narrow.log, "kestavo: dat.raw is 4097 samples wide, but this GL's textures are at "
                          "most 4096 wide; the ground is drawn and felt at 4096 by 4096 samples, "
                          "resampled from it\n");
    EXPECT_EQ(full.log, "");
    const Terrain* terrain = narrow.world->terrain();
    EXPECT_TRUE(terrain->heightsShown);
    EXPECT_EQ(textureWidth(terrain), 4096);

    // From above the drop, and off the centre where the default map's own 4097 texels lie
    // furthest from the tool's sample points (the game stretches them over 61440 units).
    for (const auto& [eye, pitch] : {std::pair{glm::vec3(0, 1300, 0), -0.2f},
                                     std::pair{glm::vec3(9000, 1800, -4000), -0.3f}}) {
        const std::vector<unsigned char> shown = drawFrom(narrow.world, eye, pitch);
        const std::vector<unsigned char> tool = drawFrom(made.world, eye, pitch);
        const std::vector<unsigned char> wide = drawFrom(full.world, eye, pitch);
        const int lines = linePixels(tool);
        ASSERT_GT(lines, 100000) << "the view must hold the landscape";
        // As near the tool's 4096 map as the full-width texture of the default map is, and
        // nearly the picture that full-width texture draws: a few line pixels in a hundred.
        EXPECT_LE(differing(shown, tool), differing(wide, tool) * 11 / 10 + 50)
            << eye.x << "," << eye.z;
        EXPECT_LT(differing(shown, wide), lines / 50) << eye.x << "," << eye.z;
    }
}

TEST(NarrowTextures, TheGroundIsFeltWhereTheNarrowerTextureDrawsIt) {
    const std::vector<float> samples = generatedMap(4097);
    for (int largest : {4096, 1000}) {
        const Built narrow = worldWithTexturesUpTo(largest);
        ASSERT_EQ(textureWidth(narrow.world->terrain()), largest);
        // What the narrower texture holds, worked out here: the default map's filter at its
        // texel centres.
        std::vector<float> held(static_cast<std::size_t>(largest) * largest);
        auto centre = [largest](int texel) { return (texel + 0.5) / largest * 61440.0 - 30720.0; };
        for (int r = 0; r < largest; ++r) {
            for (int c = 0; c < largest; ++c) {
                held[static_cast<std::size_t>(r) * largest + c] =
                    static_cast<float>(gltest::drawnHeight(samples, 4097, centre(c), centre(r)));
            }
        }
        double worstMesh = 0.0, worstMap = 0.0;
        std::uint32_t state = 2024u;
        auto next = [&state] {
            state = state * 1664525u + 1013904223u;
            return (state >> 8) / 16777216.0 * 61400.0 - 30700.0;
        };
        for (int i = 0; i < 3000; ++i) {
            const double x = next(), z = next();
            const btVector3 from(static_cast<float>(x), 20000.0f, static_cast<float>(z));
            const btVector3 to(static_cast<float>(x), -20000.0f, static_cast<float>(z));
            btCollisionWorld::ClosestRayResultCallback hit(from, to);
            narrow.world->dynamicsWorld->rayTest(from, to, hit);
            ASSERT_TRUE(hit.hasHit()) << largest << ": nothing under " << x << "," << z;
            const double felt = hit.m_hitPointWorld.y();
            worstMesh =
                std::max(worstMesh, std::fabs(felt - gltest::drawnMeshHeight(held, largest, x, z)));
            worstMap =
                std::max(worstMap, std::fabs(felt - gltest::drawnHeight(samples, 4097, x, z)));
        }
        EXPECT_LT(worstMesh, 0.05) << largest << " texels a side: felt off the drawn triangles";
        EXPECT_LT(worstMap, 50.0) << largest << " texels a side: not the map's hills";
        // Printed for the record: how far the narrower texture leaves the map's own heights.
        std::printf("%d texels: felt within %.3f of the drawn triangles, %.1f of the 4097 map\n",
                    largest, worstMesh, worstMap);
    }
    gltest::removeFile("dat.raw");
}
