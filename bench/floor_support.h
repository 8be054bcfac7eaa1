/*
 * Turns a height file into a texture and draws the terrain from it, so that a floor program can
 * time the bare work. The heights pass from readHeights, as a plain float array and its side, to
 * uploadHeights, and the texture that makes is what TerrainDraws::draw binds. Building a
 * TerrainDraws and uploading heights both call OpenGL, so openWindow and glewInit must come first.
 * Call setCamera before draw: it stores the matrices in the shader program and the eye position
 * from which draw picks its patches.
 */
#pragma once

// What the floor programs share: the game's window, its terrain draws with nothing around
// them, and the clocks and memory counters they report with.

#include "process_stats.h"
#include "terrain/PatchTree.h"
#include "world/Shaders.h"

#include <GL/glew.h>
#include <SFML/Window/Window.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <unistd.h>
#include <vector>

namespace floorbench {

// The game's window: same size, style and context settings.
inline void openWindow(sf::Window& window) {
    sf::ContextSettings settings;
    settings.depthBits = 32;
    settings.stencilBits = 8;
    settings.antialiasingLevel = 16;
    settings.majorVersion = 2;
    settings.minorVersion = 0;
    window.create(sf::VideoMode(1024, 600, 32), "Kestavo floor", sf::Style::Close, settings);
    // With vertical sync on, window.display() can wait for the screen's refresh, and a time taken
    // around it includes that wait.
    window.setVerticalSyncEnabled(true);
}

using procstats::monotonicSeconds;
using procstats::secondsSinceProcessStart;
using procstats::statusKb;

// The whole height file: its first side * side floats, read in one go and not zero-filled
// first (the read writes every byte). Says why on stderr and returns false when unusable.
inline bool readHeights(const char* program, const char* path, std::unique_ptr<float[]>& samples,
                        int& side) {
    FILE* file = std::fopen(path, "rb");
    if (!file) {
        std::fprintf(stderr, "%s: cannot open %s\n", program, path);
        return false;
    }
    std::fseek(file, 0, SEEK_END);
    const long bytes = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    side = 0;
    // The largest square of 4-byte floats that fits: 100 bytes give side 5 (5 * 5 * 4 = 100, while
    // 6 * 6 * 4 = 144 is too many). Bytes past the square are ignored.
    while (static_cast<long>(side + 1) * (side + 1) * 4 <= bytes)
        ++side;
    const std::size_t count = static_cast<std::size_t>(side) * static_cast<std::size_t>(side);
    samples.reset(new float[count]);
    const std::size_t got = std::fread(samples.get(), sizeof(float), count, file);
    std::fclose(file);
    // An empty file gives side 0 and reads 0 of 0 floats, so only the test on side rejects it.
    if (got != count || side < 2) {
        std::fprintf(stderr, "%s: short read of %s\n", program, path);
        return false;
    }
    return true;
}

// The game's terrain draws and their GL state, with the uniform locations looked up once.
class TerrainDraws {
public:
    TerrainDraws() {
        // 33 x 33 points over a unit square, x by i and z by j, so point (i, j) is vertex i * 33 +
        // j. The step is 1/32, exact in binary, so the last row lands on 1.0 exactly.
        for (int i = 0; i <= 32; ++i)
            for (int j = 0; j <= 32; ++j)
                vertices_.emplace_back(i * 0.03125f, 1.0f, j * 0.03125f, 1.0f);
        for (int v = 0; v < 32; ++v) {
            for (int u = 0; u < 32; ++u) {
                // The cell's corners: for u = 1, v = 2 they are a = 35, b = 68, c = 69, d = 36.
                // The highest index is 1088, well within 16 bits.
                const auto a = static_cast<std::uint16_t>(u * 33 + v);
                const auto b = static_cast<std::uint16_t>((u + 1) * 33 + v);
                const auto c = static_cast<std::uint16_t>(b + 1);
                const auto d = static_cast<std::uint16_t>(a + 1);
                // Both triangles run counter-clockwise seen from above, which OpenGL takes as the
                // front by default; draw culls the other side.
                indices_.insert(indices_.end(), {a, c, b, a, d, c});
            }
        }
        program_ = glCreateProgram();
        attach(terrainVertexShader, GL_VERTEX_SHADER);
        attach(terrainFragmentShader, GL_FRAGMENT_SHADER);
        glLinkProgram(program_);
        // These three change with every patch, so their locations are kept; setCamera looks up its
        // own at each call.
        scale_ = glGetUniformLocation(program_, "u_Scale");
        minX_ = glGetUniformLocation(program_, "u_MinX");
        minZ_ = glGetUniformLocation(program_, "u_MinZ");
    }

    // The eye of the ball at rest at the start: looking along the start yaw, level.
    void setCamera(const glm::vec3& eye) {
        eye_ = eye;
        const float yaw = 3.14f;
        const glm::vec3 forward(std::sin(yaw), 0.0f, std::cos(yaw));
        const glm::vec3 right(std::sin(yaw - 1.57f), 0.0f, std::cos(yaw - 1.57f));
        // The far plane lies beyond the map's corners, which are about 43,400 from its centre.
        const glm::mat4 projection =
            glm::perspective(glm::radians(65.0f), 1024.0f / 600.0f, 1.0f, 50000.0f);
        // The order of the cross product matters: right x forward points up here, and swapping
        // them would turn the picture upside down.
        const glm::mat4 view = glm::lookAt(eye, eye + forward, glm::cross(right, forward));
        // The scale applies first, then the shift: 0 goes to -30720, 0.5 to 0 and 1 to 30720,
        // which centres the map on the origin.
        const glm::mat4 model =
            glm::translate(glm::mat4(1.0f), glm::vec3(-30720.0f, 0.0f, -30720.0f)) *
            glm::scale(glm::mat4(1.0f), glm::vec3(61440.0f, 1.0f, 61440.0f));
        // Uniforms are written to the program in use and stay with it after it is unbound, so draw
        // need not set them again.
        glUseProgram(program_);
        glUniformMatrix4fv(glGetUniformLocation(program_, "u_PMatrix"), 1, GL_FALSE,
                           glm::value_ptr(projection));
        glUniformMatrix4fv(glGetUniformLocation(program_, "u_VMatrix"), 1, GL_FALSE,
                           glm::value_ptr(view));
        glUniformMatrix4fv(glGetUniformLocation(program_, "u_MMatrix"), 1, GL_FALSE,
                           glm::value_ptr(model));
        glUniform4f(glGetUniformLocation(program_, "u_Color"), 0.0f, 0.0f, 1.0f, 1.0f);
        glUniform1i(glGetUniformLocation(program_, "u_HeightTex"), 0);
        glUseProgram(0);
    }

    // One frame of terrain onto white; returns the number of patches drawn.
    int draw(GLuint heightTexture) const {
        glViewport(0, 0, 1024, 600);
        glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_CULL_FACE);
        glHint(GL_FOG_HINT, GL_NICEST);
        glFogf(GL_FOG_DENSITY, 0.3f);
        glEnable(GL_FOG);
        glUseProgram(program_);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, heightTexture);
        glPolygonMode(GL_FRONT, GL_LINE);
        glEnableClientState(GL_VERTEX_ARRAY);
        // With no buffer object bound, this points at the vector's own memory, which is read at
        // each glDrawElements; the vertices must stay in place until the last patch is drawn.
        glVertexPointer(4, GL_FLOAT, 0, vertices_.data());
        int patches = 0;
        const PatchTree tree(eye_.x, eye_.z, 61440.0f, 61440.0f, 33);
        // Every patch reuses the same grid; only its size and corner differ.
        tree.visit(rootPatch, [&](const Patch& patch) {
            glUniform1f(scale_, patch.size);
            glUniform1f(minX_, patch.minX);
            glUniform1f(minZ_, patch.minZ);
            glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indices_.size()), GL_UNSIGNED_SHORT,
                           indices_.data());
            ++patches;
        });
        glDisableClientState(GL_VERTEX_ARRAY);
        glPolygonMode(GL_FRONT, GL_FILL);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glDisable(GL_FOG);
        glUseProgram(0);
        return patches;
    }

private:
    void attach(const char* source, GLenum type) {
        const GLuint shader = glCreateShader(type);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        glAttachShader(program_, shader);
    }

    std::vector<glm::vec4> vertices_;
    std::vector<std::uint16_t> indices_;
    GLuint program_ = 0;
    GLint scale_ = -1, minX_ = -1, minZ_ = -1;
    glm::vec3 eye_{0.0f};
};

// The height texture exactly as the game makes it.
inline GLuint uploadHeights(const float* samples, int side) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // The float format keeps heights outside 0 to 1 unclamped. OpenGL copies the samples, so the
    // caller may free them afterwards.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE32F_ARB, side, side, 0, GL_LUMINANCE, GL_FLOAT,
                 samples);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // The default minifying filter needs mipmaps, and with only level 0 uploaded the texture would
    // be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    return texture;
}

} // namespace floorbench
