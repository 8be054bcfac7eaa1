#pragma once

// Set-up the game benches and the floors share, as plain functions: the game's window, the
// height file read whole, the height texture and the patch grid as the game makes them, and the
// clocks and the median the programs report with. None of it is code that a bench measures.

#include "app/WindowSize.h"
#include "heightfile/Format.h"
#include "world/WorldConstants.h"

#include <GL/glew.h>
#include <SFML/Window/Window.hpp>
#include <glm/vec4.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace bench {

inline double clockSeconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

inline double wallSeconds() {
    return clockSeconds(CLOCK_MONOTONIC);
}

// All threads of the process: the software renderer draws on threads of its own.
inline double cpuSeconds() {
    return clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
}

inline double median(std::vector<double> values) {
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The level-of-detail benches' clock: 21 batches of 20000 calls of traverse, one figure a batch,
// in nanoseconds a call. What traverse returns goes to a volatile, so the compiler keeps the work.
template <class Traverse> std::vector<double> nanosecondsPerTraversal(Traverse&& traverse) {
    constexpr int traversals = 20000;
    std::vector<double> perTraversal;
    volatile float sink = 0.0f;
    for (int batch = 0; batch < 21; ++batch) {
        const double start = wallSeconds();
        for (int t = 0; t < traversals; ++t) {
            sink = traverse();
        }
        perTraversal.push_back((wallSeconds() - start) * 1e9 / traversals);
    }
    (void)sink;
    return perTraversal;
}

// The game's window: same size, style and context settings.
inline void openGameWindow(sf::Window& window, const char* title) {
    window.create(windowVideoMode(), title, sf::Style::Close, windowContextSettings());
    window.setVerticalSyncEnabled(true);
}

// The first side * side floats of a height file, read in one go into memory nothing touched
// before. Returns null (and says why) when the file is missing or short.
inline std::unique_ptr<float[]> readHeights(const char* path, int& side) {
    FILE* file = std::fopen(path, "rb");
    if (!file) {
        std::fprintf(stderr, "cannot open %s\n", path);
        return nullptr;
    }
    std::fseek(file, 0, SEEK_END);
    const long bytes = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    side = bytes < 0
               ? 0
               : static_cast<int>(heightfile::sideForBytes(static_cast<std::uint64_t>(bytes)));
    const std::size_t count = static_cast<std::size_t>(side) * static_cast<std::size_t>(side);
    std::unique_ptr<float[]> samples(new float[count]);
    const std::size_t got = std::fread(samples.get(), sizeof(float), count, file);
    std::fclose(file);
    if (side < 2 || got != count) {
        std::fprintf(stderr, "short height file %s\n", path);
        return nullptr;
    }
    return samples;
}

// The height texture as the game makes it.
inline GLuint uploadHeights(const float* samples, int side) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE32F_ARB, side, side, 0, GL_LUMINANCE, GL_FLOAT,
                 samples);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    return texture;
}

// The game's patch grid, gridVertices a side over the unit square, two triangles per cell. A copy
// of Terrain::buildGrid kept on purpose: the start-up floor must not run the game's code.
inline void buildGrid(std::vector<glm::vec4>& vertices, std::vector<std::uint16_t>& indices) {
    constexpr int cells = gridVertices - 1;
    for (int i = 0; i <= cells; ++i) {
        for (int j = 0; j <= cells; ++j) {
            vertices.emplace_back(i / float{cells}, 1.0f, j / float{cells}, 1.0f);
        }
    }
    for (int v = 0; v < cells; ++v) {
        for (int u = 0; u < cells; ++u) {
            const auto a = static_cast<std::uint16_t>(u * gridVertices + v);
            const auto b = static_cast<std::uint16_t>((u + 1) * gridVertices + v);
            const auto c = static_cast<std::uint16_t>(b + 1);
            const auto d = static_cast<std::uint16_t>(a + 1);
            indices.insert(indices.end(), {a, c, b, a, d, c});
        }
    }
}

inline GLuint linkProgram(const char* vertexSource, const char* fragmentSource) {
    const GLuint program = glCreateProgram();
    const GLenum types[] = {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER};
    const char* sources[] = {vertexSource, fragmentSource};
    for (int i = 0; i < 2; ++i) {
        const GLuint shader = glCreateShader(types[i]);
        glShaderSource(shader, 1, &sources[i], nullptr);
        glCompileShader(shader);
        glAttachShader(program, shader);
    }
    glLinkProgram(program);
    return program;
}

// The patches one frame draws, counted by the GL (two triangles a grid cell), so the game's count
// comes from what reached the GL rather than from its own bookkeeping.
template <class Draw> long patchesDrawn(Draw&& draw) {
    GLuint query = 0;
    glGenQueries(1, &query);
    glBeginQuery(GL_PRIMITIVES_GENERATED, query);
    draw();
    glEndQuery(GL_PRIMITIVES_GENERATED);
    GLuint triangles = 0;
    glGetQueryObjectuiv(query, GL_QUERY_RESULT, &triangles);
    glDeleteQueries(1, &query);
    return static_cast<long>(triangles / (2 * (gridVertices - 1) * (gridVertices - 1)));
}

// The frame just drawn, as a binary PPM (rows bottom first, as the GL gives them), so a run can
// check that a floor draws the game's picture.
inline bool savePicture(const char* path) {
    std::vector<unsigned char> pixels(std::size_t{windowWidth} * windowHeight * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, windowWidth, windowHeight, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    FILE* file = std::fopen(path, "wb");
    if (!file) {
        return false;
    }
    std::fprintf(file, "P6 %u %u 255\n", windowWidth, windowHeight);
    const bool written = std::fwrite(pixels.data(), 1, pixels.size(), file) == pixels.size();
    return std::fclose(file) == 0 && written;
}

} // namespace bench
