// Draws frames the way the game draws its landscape, and nothing else: the game's own terrain
// shaders, heights fetched in the vertex shader from a one-channel 32-bit float texture
// (GL_LUMINANCE32F_ARB, linear, clamped, as Terrain uploads it), a 33 by 33 grid drawn as
// patches from client-side arrays with 16-bit indices, front faces as lines, a flush every few
// patches. It tells whether a GL driver can do that, apart from SFML, Bullet and the game.
//
// The heights rise along the grid's z, steeper towards +x, and the view maps a vertex (x, h, z)
// to the screen point (x, h): so the highest line drawn in each column is the height the GL
// fetched there. After every frame that line is read back and compared with the one computed
// here; the probe prints one line a frame and exits 0 only when every frame matched.
//
// usage: vertex-texture-probe [SIDE [FRAMES [SAMPLES]]]
//   default 4097 (the default map's side), 8 frames, and a single-sampled window; SAMPLES asks
//   for a multisampled one, as the game's window is (it asks for 16, Mesa gives 4)
#include "world/Shaders.h"

#include <GL/glew.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
constexpr int width = 1024; // the game's window
constexpr int height = 600;
constexpr int grid = 33;
constexpr int patchesPerSide = 4;
constexpr int patchesPerFlush = 4;
// The line drawn may stray a pixel or two from the exact edge (rasterisation of lines).
constexpr int tolerance = 3;

// The texture's height at (u, v) in [0, 1].
float heightAt(float u, float v) {
    return v * (0.25f + 0.5f * u);
}

GLuint compile(GLenum kind, const char* source) {
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        std::fprintf(stderr, "vertex-texture-probe: a shader did not compile: %s\n", log);
        std::exit(1);
    }
    return shader;
}

void uniformMatrix(GLuint program, const char* name, const float* matrix) {
    glUniformMatrix4fv(glGetUniformLocation(program, name), 1, GL_FALSE, matrix);
}

int parse(const char* text, int low, int high, const char* what) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (*text == '\0' || *end != '\0' || value < low || value > high) {
        std::fprintf(stderr, "vertex-texture-probe: %s must be a whole number from %d to %d\n",
                     what, low, high);
        std::exit(2);
    }
    return static_cast<int>(value);
}
} // namespace

int main(int argc, char** argv) {
    if (argc > 4) {
        std::fprintf(stderr, "usage: vertex-texture-probe [SIDE [FRAMES [SAMPLES]]]\n");
        return 2;
    }
    const int side = argc > 1 ? parse(argv[1], 2, 16385, "SIDE") : 4097;
    const int frames = argc > 2 ? parse(argv[2], 1, 1000, "FRAMES") : 8;
    const int samples = argc > 3 ? parse(argv[3], 0, 32, "SAMPLES") : 0;

    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "vertex-texture-probe: cannot open the display\n");
        return 1;
    }
    const int attributes[] = {GLX_X_RENDERABLE,
                              True,
                              GLX_DOUBLEBUFFER,
                              True,
                              GLX_RED_SIZE,
                              8,
                              GLX_GREEN_SIZE,
                              8,
                              GLX_BLUE_SIZE,
                              8,
                              GLX_DEPTH_SIZE,
                              24,
                              GLX_SAMPLE_BUFFERS,
                              samples > 0 ? 1 : 0,
                              GLX_SAMPLES,
                              samples,
                              None};
    int configCount = 0;
    GLXFBConfig* configs =
        glXChooseFBConfig(display, DefaultScreen(display), attributes, &configCount);
    XVisualInfo* visual = configCount > 0 ? glXGetVisualFromFBConfig(display, configs[0]) : nullptr;
    if (!visual) {
        std::fprintf(stderr,
                     "vertex-texture-probe: no double-buffered RGB visual with %d samples\n",
                     samples);
        return 1;
    }
    XSetWindowAttributes windowAttributes = {};
    windowAttributes.colormap =
        XCreateColormap(display, RootWindow(display, visual->screen), visual->visual, AllocNone);
    const Window window =
        XCreateWindow(display, RootWindow(display, visual->screen), 0, 0, width, height, 0,
                      visual->depth, InputOutput, visual->visual, CWColormap, &windowAttributes);
    XMapWindow(display, window);
    const GLXContext context =
        glXCreateNewContext(display, configs[0], GLX_RGBA_TYPE, nullptr, True);
    if (!context || !glXMakeCurrent(display, window, context) || glewInit() != GLEW_OK) {
        std::fprintf(stderr, "vertex-texture-probe: no GL context\n");
        return 1;
    }
    GLint heldSamples = 0;
    glGetIntegerv(GL_SAMPLES, &heldSamples);
    std::printf("GL_RENDERER %s, GL_VERSION %s, GL_SAMPLES %d\n", glGetString(GL_RENDERER),
                glGetString(GL_VERSION), heldSamples);

    std::vector<float> heights(static_cast<size_t>(side) * side);
    // Row-major as the height file is: rows along z (t), columns along x (s).
    for (int row = 0; row < side; ++row) {
        for (int column = 0; column < side; ++column) {
            heights[static_cast<size_t>(row) * side + column] =
                heightAt(column / float(side - 1), row / float(side - 1));
        }
    }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE32F_ARB, side, side, 0, GL_LUMINANCE, GL_FLOAT,
                 heights.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    if (const GLenum error = glGetError(); error != GL_NO_ERROR) {
        std::fprintf(stderr,
                     "vertex-texture-probe: the GL did not take the %d by %d texture "
                     "(GL error 0x%x)\n",
                     side, side, error);
        return 1;
    }

    const GLuint program = glCreateProgram();
    glAttachShader(program, compile(GL_VERTEX_SHADER, terrainVertexShader));
    glAttachShader(program, compile(GL_FRAGMENT_SHADER, terrainFragmentShader));
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        std::fprintf(stderr, "vertex-texture-probe: the terrain program did not link\n");
        return 1;
    }

    std::vector<float> vertices;
    for (int i = 0; i < grid; ++i) {
        for (int j = 0; j < grid; ++j) {
            vertices.insert(vertices.end(), {i / float(grid - 1), 1.0f, j / float(grid - 1), 1.0f});
        }
    }
    std::vector<GLushort> indices;
    for (int v = 0; v < grid - 1; ++v) {
        for (int u = 0; u < grid - 1; ++u) {
            const auto a = static_cast<GLushort>(u * grid + v);
            const auto b = static_cast<GLushort>((u + 1) * grid + v);
            const auto c = static_cast<GLushort>(b + 1);
            const auto d = static_cast<GLushort>(a + 1);
            indices.insert(indices.end(), {a, c, b, a, d, c});
        }
    }

    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // (x, h, z) to clip space (2x - 1, 2h - 1, 0), column-major.
    const float model[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, -1, -1, 0, 1};
    glUseProgram(program);
    uniformMatrix(program, "u_PMatrix", identity);
    uniformMatrix(program, "u_VMatrix", identity);
    uniformMatrix(program, "u_MMatrix", model);
    glUniform4f(glGetUniformLocation(program, "u_Color"), 0.0f, 0.0f, 1.0f, 1.0f);
    glUniform1i(glGetUniformLocation(program, "u_HeightTex"), 0);
    glFogf(GL_FOG_DENSITY, 0.0f); // the fragment shader's fog off: the line is blue
    glViewport(0, 0, width, height);

    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 4);
    int failures = 0;
    for (int frame = 1; frame <= frames; ++frame) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glPolygonMode(GL_FRONT, GL_LINE);
        int drawn = 0;
        const float size = 1.0f / patchesPerSide;
        for (int px = 0; px < patchesPerSide; ++px) {
            for (int pz = 0; pz < patchesPerSide; ++pz) {
                glUniform1f(glGetUniformLocation(program, "u_Scale"), size);
                glUniform1f(glGetUniformLocation(program, "u_MinX"), px * size);
                glUniform1f(glGetUniformLocation(program, "u_MinZ"), pz * size);
                glEnableClientState(GL_VERTEX_ARRAY);
                glVertexPointer(4, GL_FLOAT, 0, vertices.data());
                glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indices.size()),
                               GL_UNSIGNED_SHORT, indices.data());
                glDisableClientState(GL_VERTEX_ARRAY);
                if (++drawn % patchesPerFlush == 0) {
                    glFlush();
                }
            }
        }
        glPolygonMode(GL_FRONT, GL_FILL);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glXSwapBuffers(display, window);

        // The highest drawn row of a few columns inside the window's edges.
        int worst = 0;
        std::string where;
        for (int x = 16; x < width - 16; x += 50) {
            int top = -1;
            for (int y = height - 1; y >= 0 && top < 0; --y) {
                if (pixels[(static_cast<size_t>(y) * width + x) * 4 + 2] > 64) {
                    top = y;
                }
            }
            const float u = (x + 0.5f) / width;
            const int expected = static_cast<int>(std::lround(heightAt(u, 1.0f) * height - 0.5f));
            const int off = top < 0 ? height : std::abs(top - expected);
            if (off > worst) {
                worst = off;
                where = "column " + std::to_string(x) + ": row " + std::to_string(top) +
                        ", expected " + std::to_string(expected);
            }
        }
        const bool matched = worst <= tolerance;
        failures += matched ? 0 : 1;
        std::printf("frame %d: %s (largest difference %d px%s%s)\n", frame,
                    matched ? "heights as uploaded" : "WRONG HEIGHTS", worst,
                    where.empty() ? "" : ", ", where.c_str());
        std::fflush(stdout);
    }
    glXMakeCurrent(display, None, nullptr);
    glXDestroyContext(display, context);
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    return failures == 0 ? 0 : 1;
}
