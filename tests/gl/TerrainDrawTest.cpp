#include "GlTestEnvironment.h"

#include "app/Application.h"
#include "app/WindowSize.h"
#include "terrain/PatchTree.h"
#include "terrain/Terrain.h"
#include "world/Camera.h"
#include "world/CurrentSpeed.h"
#include "world/ShaderProgram.h"
#include "world/World.h"
#include "world/WorldConstants.h"

#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <GL/glew.h>
#include <glm/geometric.hpp>
#include <glm/trigonometric.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

constexpr int width = static_cast<int>(windowWidth);
constexpr int height = static_cast<int>(windowHeight);

Terrain* terrainOf(World* world) {
    return world->terrain();
}

// Draws one frame from the eye at `eye`, facing the start direction, onto white.
std::vector<unsigned char> drawFrom(World* world, glm::vec3 eye, float pitch = 0.0f) {
    world->camera.player = nullptr; // keep the eye where the test puts it
    world->camera.reset();
    world->camera.position = eye;
    world->camera.pitch = pitch;
    world->update(0);
    glClearColor(1, 1, 1, 1);
    world->render(0.0f);
    return gltest::readPixels();
}

struct Census {
    int white = 0, blue = 0, other = 0;
};

Census census(const std::vector<unsigned char>& pixels, int fromRow, int toRow) {
    Census counts;
    for (int y = fromRow; y < toRow; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned char* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
            if (p[0] > 250 && p[1] > 250 && p[2] > 250) {
                ++counts.white;
            } else if (p[2] > 200 && p[0] < 60 && p[1] < 60) {
                ++counts.blue;
            } else {
                ++counts.other;
            }
        }
    }
    return counts;
}

// The patches in the order the landscape is drawn, built here: depth first, quarters low x low
// z, high x low z, low x high z, high x high z; the tree only says which patches split.
void drawOrder(const PatchTree& tree, const Patch& patch, std::vector<std::array<float, 3>>& out) {
    if (!tree.splits(patch)) {
        out.push_back({patch.minX, patch.minZ, patch.size});
        return;
    }
    const float half = patch.size * 0.5f;
    const float midX = (patch.minX + patch.maxX) * 0.5f, midZ = (patch.minZ + patch.maxZ) * 0.5f;
    for (const auto& [x0, z0, x1, z1] : {std::array<float, 4>{patch.minX, patch.minZ, midX, midZ},
                                         {midX, patch.minZ, patch.maxX, midZ},
                                         {patch.minX, midZ, midX, patch.maxZ},
                                         {midX, midZ, patch.maxX, patch.maxZ}}) {
        drawOrder(tree, Patch{x0, z0, x1, z1, half, patch.depth - 1}, out);
    }
}

} // namespace

TEST(TerrainGrid, IsOneUnitGridOfUpwardTriangles) {
    World* world = gltest::freshWorld();
    const Terrain* terrain = terrainOf(world);
    EXPECT_EQ(terrain->gridSize, gridVertices);
    ASSERT_EQ(terrain->vertices.size(), 1089u);
    ASSERT_EQ(terrain->indices.size(), 6144u);
    EXPECT_EQ(terrain->vertices[34], glm::vec4(0.03125f, 1, 0.03125f, 1));
    EXPECT_EQ(terrain->vertices[1088], glm::vec4(1, 1, 1, 1));
    const std::vector<std::uint16_t> firstCells(terrain->indices.begin(),
                                                terrain->indices.begin() + 12);
    EXPECT_EQ(firstCells,
              (std::vector<std::uint16_t>{0, 34, 33, 0, 1, 34, 33, 67, 66, 33, 34, 67}));
    const std::vector<std::uint16_t> lastCell(terrain->indices.end() - 6, terrain->indices.end());
    EXPECT_EQ(lastCell, (std::vector<std::uint16_t>{1054, 1088, 1087, 1054, 1055, 1088}));
    for (std::size_t t = 0; t < terrain->indices.size(); t += 3) {
        const glm::vec3 a(terrain->vertices[terrain->indices[t]]);
        const glm::vec3 b(terrain->vertices[terrain->indices[t + 1]]);
        const glm::vec3 c(terrain->vertices[terrain->indices[t + 2]]);
        ASSERT_GT(glm::cross(b - a, c - a).y, 0.0f) << "triangle " << t / 3;
    }
    EXPECT_EQ(terrain->heightTexture, 0u); // no dat.raw here
    const glm::mat4 model = terrain->getModelMatrix();
    const float half = landscapeHalfWidth;
    EXPECT_EQ(model * glm::vec4(0, 0, 0, 1), glm::vec4(-half, 0, -half, 1));
    EXPECT_EQ(model * glm::vec4(1, 0, 1, 1), glm::vec4(half, 0, half, 1));
}

TEST(TerrainTexture, HoldsTheFileUnpaddedAndFiltersItLinearly) {
    // 5 by 5 samples (not a power of two) and one stray sample after the grid.
    std::vector<float> samples(26);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<float>(10 * i + 17);
    }
    samples[24] = 200.0f;
    samples[25] = 99.0f;
    gltest::writeFile("dat.raw", samples);
    World* world = gltest::freshWorld();
    gltest::removeFile("dat.raw");
    const Terrain* terrain = terrainOf(world);
    ASSERT_NE(terrain->heightTexture, 0u);

    glBindTexture(GL_TEXTURE_2D, terrain->heightTexture);
    GLint width = 0, height = 0, format = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    EXPECT_EQ(width, 5);
    EXPECT_EQ(height, 5);
    EXPECT_EQ(format, GL_LUMINANCE32F_ARB);
    std::vector<float> texels(25);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_LUMINANCE, GL_FLOAT, texels.data());
    EXPECT_EQ(texels, std::vector<float>(samples.begin(), samples.begin() + 25));

    // The vertex stage reads the texture at unit corners (first sample and last grid sample) and
    // blends the four nearest samples in between: sample (row r, column c) is 50 r + 10 c + 17.
    const char* vertex = "uniform sampler2D t;uniform vec2 uv;varying float h;"
                         "void main(){h = texture2D(t, uv).r;gl_Position = gl_Vertex;}";
    const char* fragment = "varying float h;void main(){gl_FragColor = vec4(h / 255.0, 0, 0, 1);}";
    ShaderProgram* probe = createShaderProgram(world->app, vertex, fragment);
    glUseProgram(probe->program);
    glActiveTexture(GL_TEXTURE0);
    setUniform(*probe, "t", 0);
    glViewport(0, 0, windowWidth, windowHeight);
    glPointSize(4);
    struct Probe {
        float u, v;
        int expected;
    };
    // At (0.4, 0.4) texel coordinates are 1.5: the mean of rows and columns 1 and 2, where the
    // nearest texel would give 137. At (0.46, 0.34) they are 1.8 and 1.2: 77 + 0.8 * 10 + 0.2 *
    // 50, where the nearest would give 87.
    for (const Probe& p :
         {Probe{0, 0, 17}, Probe{1, 1, 200}, Probe{0.4f, 0.4f, 107}, Probe{0.46f, 0.34f, 95}}) {
        glUniform2f(glGetUniformLocation(probe->program, "uv"), p.u, p.v);
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        const float centre[4] = {0, 0, 0, 1};
        glBegin(GL_POINTS);
        glVertex4fv(centre);
        glEnd();
        unsigned char pixel[4] = {};
        glReadPixels(windowWidth / 2, windowHeight / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        EXPECT_NEAR(pixel[0], p.expected, 1) << "at unit " << p.u << "," << p.v;
    }
    glUseProgram(0);
}

TEST(TerrainDraw, BlueWireframeOverWhiteFadingWithDistance) {
    World* world = gltest::freshWorld(); // no dat.raw: flat at height 0
    currentSpeed = 0.0f;
    const std::vector<unsigned char> pixels = drawFrom(world, {0, 20, 0});
    // Above the horizon nothing but white; below it, blue lines.
    const Census sky = census(pixels, 320, height);
    EXPECT_EQ(sky.blue, 0);
    EXPECT_EQ(sky.white, 280 * width);
    const Census ground = census(pixels, 0, 290);
    EXPECT_GT(ground.blue, 1000);
    EXPECT_GT(ground.white + ground.other, 1000); // a wireframe, not a filled surface

    // From 1500 up, looking down: depth grows from the bottom row to the horizon (row 499), and
    // each row's most saturated pixel is the fog's colour at that row's depth. The fog leaves
    // red at 255 (1 - exp(-(0.3 (1 - q / 1500))^2)), q being the depth along the view.
    const float pitch = -0.4f;
    const std::vector<unsigned char> down = drawFrom(world, {0, 1500, 0}, pitch);
    const double lens = std::tan(glm::radians(65.0 / 2));
    int judged = 0;
    for (int y = 0; y < 490; y += 10) {
        int lowest = 255;
        for (int x = 0; x < width; ++x) {
            const unsigned char* p = &down[(static_cast<std::size_t>(y) * width + x) * 4];
            if (p[2] > p[0] + 20) { // a line, not the white between them
                lowest = std::min<int>(lowest, p[0]);
            }
        }
        const double slope = ((y + 0.5) / (height / 2.0) - 1.0) * lens;
        const double depth = 1500.0 / (std::sin(-pitch) - slope * std::cos(pitch));
        const double fog = 0.3 * (1.0 - depth / 1500.0);
        const double red = 255.0 * (1.0 - std::exp(-fog * fog));
        // Paler lines are too close to white to tell from the white between them.
        if (red < 225.0) {
            EXPECT_NEAR(lowest, red, 4.0) << "row " << y << ", " << depth << " units deep";
            ++judged;
        }
    }
    EXPECT_GE(judged, 40); // from full blue at 1500 units to pale at 8700
}

TEST(TerrainDraw, ColourFollowsTheSpeed) {
    World* world = gltest::freshWorld();
    currentSpeed = winningSpeed;
    const std::vector<unsigned char> pixels = drawFrom(world, {0, 20, 0});
    currentSpeed = 0.0f;
    int red = 0, blue = 0;
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        if (pixels[i] > 200 && pixels[i + 1] < 60 && pixels[i + 2] < 60) {
            ++red;
        }
        if (pixels[i + 2] > 200 && pixels[i] < 60 && pixels[i + 1] < 60) {
            ++blue;
        }
    }
    EXPECT_GT(red, 1000);
    EXPECT_EQ(blue, 0);
}

TEST(TerrainDraw, LeavesFrontFacesFilledForTheTextAndFades) {
    World* world = gltest::freshWorld();
    drawFrom(world, {0, 20, 0});
    GLint modes[2] = {};
    glGetIntegerv(GL_POLYGON_MODE, modes);
    EXPECT_EQ(modes[0], GL_FILL);
    EXPECT_EQ(modes[1], GL_FILL);
}

TEST(TerrainTexture, OneSampleIsAPlaneAtItsHeightWithNoGround) {
    gltest::writeFile("dat.raw", {42.0f});
    World* world = gltest::freshWorld();
    gltest::removeFile("dat.raw");
    const Terrain* terrain = terrainOf(world);
    ASSERT_NE(terrain->heightTexture, 0u);
    glBindTexture(GL_TEXTURE_2D, terrain->heightTexture);
    float texel = 0.0f;
    glGetTexImage(GL_TEXTURE_2D, 0, GL_LUMINANCE, GL_FLOAT, &texel);
    EXPECT_EQ(texel, 42.0f);
    EXPECT_EQ(world->dynamicsWorld->getNumCollisionObjects(), 1); // the ball alone
}

TEST(TerrainDraw, NothingShowsFromBelow) {
    World* world = gltest::freshWorld();
    const std::vector<unsigned char> pixels = drawFrom(world, {0, -20, 0});
    const Census all = census(pixels, 0, height);
    EXPECT_EQ(all.white, width * height);
}

TEST(TerrainDraw, EachPatchIsDrawnWithItsOwnCornerAndSizeInTreeOrder) {
    World* world = gltest::freshWorld();
    Terrain* terrain = terrainOf(world);
    terrain->culling = false;
    const GLuint program = world->programs[World::terrainProgram]->program;
    const GLint minX = glGetUniformLocation(program, "u_MinX");
    const GLint minZ = glGetUniformLocation(program, "u_MinZ");
    const GLint scale = glGetUniformLocation(program, "u_Scale");
    // What the GL holds at each draw call, read back from the program.
    std::vector<std::array<float, 3>> drawn;
    terrain->afterPatchDraw = [&] {
        std::array<float, 3> values{};
        glGetUniformfv(program, minX, &values[0]);
        glGetUniformfv(program, minZ, &values[1]);
        glGetUniformfv(program, scale, &values[2]);
        drawn.push_back(values);
    };
    // Off the centre on both axes, so that x and z and the quarters' order all show.
    const glm::vec3 eye(9000, 20, -17000);
    drawFrom(world, eye);
    terrain->afterPatchDraw = nullptr;

    std::vector<std::array<float, 3>> expected;
    drawOrder(PatchTree(eye.x, eye.z, 61440, 61440, 33), rootPatch, expected);
    ASSERT_GT(expected.size(), 40u);
    EXPECT_EQ(drawn, expected);
}
