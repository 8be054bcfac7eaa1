// Floors: the least work each measured part of the game cannot avoid, done without the game's
// code for that part. Each mode prints "metric value" lines, named like the game bench's.
//
// Usage: floor-bench startup MAP    window, file, texture, physics, shaders, one black frame,
//                                   then the start view drawn until ended (for the watcher)
//        floor-bench frame MAP EYE_Y [PICTURE]   every patch the level-of-detail tree selects,
//                                   drawn with the game's shaders and state, + glFinish (no
//                                   culling); PICTURE receives the last frame as a PPM
//        floor-bench play MAP EYE_Y FONT   what a player's frame cannot do without: every patch
//                                   the tree selects, the heads-up lines in FONT and the swap,
//                                   frame after frame until ended (timed from outside)
//        floor-bench tick MAP       one read of keys and pointer, the matrices, the physics step
//        floor-bench lod            the level-of-detail decisions in one loop, squared distances
//        floor-bench renderer       the GL renderer's name
#include "BenchSetup.h"
#include "app/HeadsUpLayout.h"
#include "heightfile/Format.h"
#include "terrain/PatchTree.h"
#include "world/Shaders.h"
#include "world/WorldConstants.h"

#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <SFML/Graphics/Font.hpp>
#include <SFML/Graphics/RenderWindow.hpp>
#include <SFML/Graphics/Text.hpp>
#include <SFML/Window/Event.hpp>
#include <X11/Xlib.h>
#include <btBulletDynamicsCommon.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int warmUpFrames = 3;
constexpr int timedFrames = 20;

// Physics: the ground from the map and the ball at its spawn. A copy of World's ground and ball
// (heightRange, createHeightfieldShape, createPlayer), kept on purpose like the copies below: a
// floor must not run the game code it is set against.

struct Physics {
    btDbvtBroadphase broadphase;
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    std::unique_ptr<btHeightfieldTerrainShape> groundShape;
    std::unique_ptr<btRigidBody> ground;
    btSphereShape ballShape{ballRadius};
    btDefaultMotionState ballMotion;
    std::unique_ptr<btRigidBody> ball;

    Physics(const float* samples, int side) {
        world.setGravity(btVector3(0, -gravity, 0));
        // The range from 0 at the lowest, as the game takes it: one pass.
        const std::size_t count = static_cast<std::size_t>(side) * static_cast<std::size_t>(side);
        float low = 0.0f;
        float high = samples[0];
        for (std::size_t i = 0; i < count; ++i) {
            low = std::min(low, samples[i]);
            high = std::max(high, samples[i]);
        }
        groundShape = std::make_unique<btHeightfieldTerrainShape>(side, side, samples, 1.0f, low,
                                                                  high, 1, PHY_FLOAT, false);
        const auto spacing = static_cast<float>(heightfile::sampleSpacing(side));
        groundShape->setLocalScaling(btVector3(spacing, 1, spacing));
        groundShape->setUseDiamondSubdivision(true);
        ground = std::make_unique<btRigidBody>(
            btRigidBody::btRigidBodyConstructionInfo(0, nullptr, groundShape.get()));
        btTransform origin;
        origin.setIdentity();
        origin.setOrigin(btVector3(0, (low + high) * 0.5f, 0));
        ground->setWorldTransform(origin);
        world.addRigidBody(ground.get());

        btVector3 inertia(0, 0, 0);
        ballShape.calculateLocalInertia(ballMass, inertia);
        ballMotion.setWorldTransform(
            btTransform(btQuaternion::getIdentity(), btVector3(0, dropHeight, 0)));
        ball = std::make_unique<btRigidBody>(
            btRigidBody::btRigidBodyConstructionInfo(ballMass, &ballMotion, &ballShape, inertia));
        ball->setActivationState(DISABLE_DEACTIVATION);
        ball->setAngularFactor(0);
        ball->setCcdMotionThreshold(ballSweepThreshold);
        ball->setCcdSweptSphereRadius(ballSweepRadius);
        world.addRigidBody(ball.get());
    }

    ~Physics() {
        world.removeRigidBody(ball.get());
        world.removeRigidBody(ground.get());
    }
};

// The camera at the start yaw and pitch: a copy of Camera's projection and start view.

glm::mat4 projection() {
    return glm::perspective(glm::radians(cameraFieldOfViewDegrees),
                            static_cast<float>(windowWidth) / windowHeight, cameraNear, cameraFar);
}

glm::mat4 view(const glm::vec3& eye) {
    const float yaw = startYaw;
    const glm::vec3 forward(std::sin(yaw), 0.0f, std::cos(yaw));
    const glm::vec3 right(std::sin(yaw - quarterTurn), 0.0f, std::cos(yaw - quarterTurn));
    return glm::lookAt(eye, eye + forward, glm::cross(right, forward));
}

// The terrain draws the game made before culling: a copy of Terrain::draw less the culler.

struct TerrainDraws {
    std::vector<glm::vec4> vertices;
    std::vector<std::uint16_t> indices;
    GLuint program = 0;
    GLuint texture = 0;
    GLint scale = -1;
    GLint minX = -1;
    GLint minZ = -1;
    glm::vec3 eye{0.0f};
};

void setUpTerrain(TerrainDraws& terrain, GLuint texture, const glm::vec3& eye) {
    bench::buildGrid(terrain.vertices, terrain.indices);
    terrain.program = bench::linkProgram(terrainVertexShader, terrainFragmentShader);
    terrain.texture = texture;
    terrain.eye = eye;
    const GLuint program = terrain.program;
    terrain.scale = glGetUniformLocation(program, "u_Scale");
    terrain.minX = glGetUniformLocation(program, "u_MinX");
    terrain.minZ = glGetUniformLocation(program, "u_MinZ");
    const glm::mat4 model =
        glm::translate(glm::mat4(1.0f), glm::vec3(-landscapeHalfWidth, 0.0f, -landscapeHalfWidth)) *
        glm::scale(glm::mat4(1.0f), glm::vec3(landscapeWidth, 1.0f, landscapeWidth));
    glUseProgram(program);
    glUniformMatrix4fv(glGetUniformLocation(program, "u_PMatrix"), 1, GL_FALSE,
                       glm::value_ptr(projection()));
    glUniformMatrix4fv(glGetUniformLocation(program, "u_VMatrix"), 1, GL_FALSE,
                       glm::value_ptr(view(eye)));
    glUniformMatrix4fv(glGetUniformLocation(program, "u_MMatrix"), 1, GL_FALSE,
                       glm::value_ptr(model));
    glUniform4f(glGetUniformLocation(program, "u_Color"), 0.0f, 0.0f, 1.0f, 1.0f);
    glUniform1i(glGetUniformLocation(program, "u_HeightTex"), 0);
    glUseProgram(0);
}

// One frame of terrain onto white, in the game's state: a copy of World::render's.
void drawTerrain(const TerrainDraws& terrain) {
    glViewport(0, 0, windowWidth, windowHeight);
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glHint(GL_FOG_HINT, GL_NICEST);
    glFogf(GL_FOG_DENSITY, fogDensity);
    glEnable(GL_FOG);
    glUseProgram(terrain.program);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, terrain.texture);
    glPolygonMode(GL_FRONT, GL_LINE);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(4, GL_FLOAT, 0, terrain.vertices.data());
    const PatchTree tree(terrain.eye.x, terrain.eye.z, landscapeWidth, landscapeWidth,
                         gridVertices);
    tree.visit(rootPatch, [&](const Patch& patch) {
        glUniform1f(terrain.scale, patch.size);
        glUniform1f(terrain.minX, patch.minX);
        glUniform1f(terrain.minZ, patch.minZ);
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(terrain.indices.size()),
                       GL_UNSIGNED_SHORT, terrain.indices.data());
    });
    glDisableClientState(GL_VERTEX_ARRAY);
    glPolygonMode(GL_FRONT, GL_FILL);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_FOG);
    glUseProgram(0);
}

// The game's window with GL ready, the height file read and the terrain draws set up with the eye
// at (0, eyeY, 0); null when the window or the file fails.
std::unique_ptr<float[]> openWithTerrain(sf::Window& window, const char* map, float eyeY,
                                         TerrainDraws& terrain, int& side) {
    bench::openGameWindow(window, "Kestavo floor");
    if (glewInit() != GLEW_OK) {
        return nullptr;
    }
    std::unique_ptr<float[]> samples = bench::readHeights(map, side);
    if (samples) {
        setUpTerrain(terrain, bench::uploadHeights(samples.get(), side),
                     glm::vec3(0.0f, eyeY, 0.0f));
    }
    return samples;
}

// The game's first frame is black (its fade-in starts opaque), so this one is a black clear.
int startup(const char* map) {
    sf::Window window;
    TerrainDraws terrain;
    int side = 0;
    const std::unique_ptr<float[]> samples =
        openWithTerrain(window, map, dropHeight, terrain, side);
    if (!samples) {
        return 1;
    }
    const Physics physics(samples.get(), side);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    window.display();
    // The start view from then on, so the start-up watcher can read this floor's memory too.
    while (true) {
        drawTerrain(terrain);
        window.display();
    }
}

int frame(const char* map, float eyeY, const char* picture) {
    sf::Window window;
    TerrainDraws terrain;
    int side = 0;
    if (!openWithTerrain(window, map, eyeY, terrain, side)) {
        return 1;
    }
    std::vector<double> wall;
    std::vector<double> cpu;
    for (int i = 0; i < warmUpFrames + timedFrames; ++i) {
        const double wallStart = bench::wallSeconds();
        const double cpuStart = bench::cpuSeconds();
        drawTerrain(terrain);
        glFinish();
        if (i >= warmUpFrames) {
            wall.push_back((bench::wallSeconds() - wallStart) * 1e3);
            cpu.push_back((bench::cpuSeconds() - cpuStart) * 1e3);
        }
    }
    const long patches = bench::patchesDrawn([&] { drawTerrain(terrain); });
    std::printf("frame_ms %.2f\ncpu_ms %.2f\npatches %ld\n", bench::median(wall),
                bench::median(cpu), patches);
    return picture && !bench::savePicture(picture) ? 1 : 0;
}

// The heads-up lines are set once: a floor need not format the speed anew.
int play(const char* map, float eyeY, const char* fontPath) {
    sf::RenderWindow window;
    TerrainDraws terrain;
    int side = 0;
    sf::Font font;
    if (!openWithTerrain(window, map, eyeY, terrain, side) || !font.loadFromFile(fontPath)) {
        return 1;
    }
    std::vector<sf::Text> lines;
    for (const HeadsUpLine& line : headsUpLines) {
        sf::Text& text = lines.emplace_back(line.text ? line.text : "0.0 km/h", font, line.size);
        text.setFillColor(sf::Color::Black);
        text.setPosition(line.x, line.y);
    }
    while (window.isOpen()) {
        sf::Event event;
        while (window.pollEvent(event)) {
            if (event.type == sf::Event::Closed) {
                window.close();
            }
        }
        drawTerrain(terrain);
        window.pushGLStates();
        for (const sf::Text& text : lines) {
            window.draw(text);
        }
        window.popGLStates();
        window.display();
    }
    return 0;
}

int tick(const char* map) {
    sf::Window window;
    bench::openGameWindow(window, "Kestavo floor");
    Display* display = XOpenDisplay(nullptr);
    if (glewInit() != GLEW_OK || !display) {
        return 1;
    }
    int side = 0;
    const std::unique_ptr<float[]> samples = bench::readHeights(map, side);
    if (!samples) {
        return 1;
    }
    Physics physics(samples.get(), side);
    const GLuint programs[] = {bench::linkProgram(flatVertexShader, flatFragmentShader),
                               bench::linkProgram(terrainVertexShader, terrainFragmentShader)};
    GLint locations[2][2];
    for (int i = 0; i < 2; ++i) {
        locations[i][0] = glGetUniformLocation(programs[i], "u_PMatrix");
        locations[i][1] = glGetUniformLocation(programs[i], "u_VMatrix");
    }
    const auto handle = static_cast<::Window>(window.getSystemHandle());
    const auto oneTick = [&] {
        char keys[32];
        XQueryKeymap(display, keys);
        ::Window rootWindow, child;
        int rootX, rootY, x, y;
        unsigned buttons;
        XQueryPointer(display, handle, &rootWindow, &child, &rootX, &rootY, &x, &y, &buttons);
        const btVector3& at = physics.ball->getWorldTransform().getOrigin();
        const glm::mat4 matrices[] = {projection(), view(glm::vec3(at.x(), at.y(), at.z()))};
        for (int i = 0; i < 2; ++i) {
            glUseProgram(programs[i]);
            glUniformMatrix4fv(locations[i][0], 1, GL_FALSE, glm::value_ptr(matrices[0]));
            glUniformMatrix4fv(locations[i][1], 1, GL_FALSE, glm::value_ptr(matrices[1]));
        }
        glUseProgram(0);
        physics.world.stepSimulation(requestedTickSeconds, substepsPerTick, substepSeconds);
    };
    // The ball falls and settles first, as in the game bench.
    for (int i = 0; i < 600; ++i) {
        oneTick();
    }
    std::vector<double> perTick;
    for (int batch = 0; batch < 21; ++batch) {
        const double start = bench::wallSeconds();
        for (int i = 0; i < 100; ++i) {
            oneTick();
        }
        perTick.push_back((bench::wallSeconds() - start) * 1e4);
    }
    std::printf("tick_us %.1f\n", bench::median(perTick));
    XCloseDisplay(display);
    return 0;
}

// The same decisions as the game's tree, a copy of PatchTree::splits: a patch is halved while the
// eye is within lodSplitCells of its grid cells (2.5 sides) of its centre, tested on squared
// distances without a square root.
int lod() {
    // Read at run time, so the compiler cannot fold the decisions away.
    volatile float centre = 0.0f;
    const float eyeX = centre;
    const float eyeZ = centre;
    struct Node {
        float minX, minZ, size;
        int depth;
    };
    constexpr auto sidesPerSplit = static_cast<float>(lodSplitCells / (gridVertices - 1));
    int patches = 0;
    const std::vector<double> perTraversal = bench::nanosecondsPerTraversal([&] {
        Node stack[32];
        int top = 0;
        stack[top++] = Node{rootPatch.minX, rootPatch.minZ, rootPatch.size, rootPatch.depth};
        patches = 0;
        float sum = 0.0f;
        while (top > 0) {
            const Node node = stack[--top];
            const float half = node.size * 0.5f;
            const float dx = (node.minX + half - 0.5f) * landscapeWidth - eyeX;
            const float dz = (node.minZ + half - 0.5f) * landscapeWidth - eyeZ;
            const float limit = sidesPerSplit * node.size * landscapeWidth;
            if (node.depth < 1 || dx * dx + dz * dz > limit * limit) {
                sum += node.minX;
                ++patches;
                continue;
            }
            // Pushed in reverse, so they come out in the game's order.
            stack[top++] = Node{node.minX + half, node.minZ + half, half, node.depth - 1};
            stack[top++] = Node{node.minX, node.minZ + half, half, node.depth - 1};
            stack[top++] = Node{node.minX + half, node.minZ, half, node.depth - 1};
            stack[top++] = Node{node.minX, node.minZ, half, node.depth - 1};
        }
        return sum;
    });
    std::printf("lod_ns %.1f\npatches %d\n", bench::median(perTraversal), patches);
    return 0;
}

int renderer() {
    sf::Window window;
    bench::openGameWindow(window, "Kestavo floor");
    std::printf("%s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "startup" && argc == 3) {
        return startup(argv[2]);
    }
    if (mode == "frame" && (argc == 4 || argc == 5)) {
        return frame(argv[2], std::stof(argv[3]), argc == 5 ? argv[4] : nullptr);
    }
    if (mode == "play" && argc == 5) {
        return play(argv[2], std::stof(argv[3]), argv[4]);
    }
    if (mode == "tick" && argc == 3) {
        return tick(argv[2]);
    }
    if (mode == "lod" && argc == 2) {
        return lod();
    }
    if (mode == "renderer" && argc == 2) {
        return renderer();
    }
    std::fprintf(
        stderr,
        "usage: floor-bench startup MAP | frame MAP EYE_Y [PICTURE] | play MAP EYE_Y FONT | "
        "tick MAP | lod | renderer\n");
    return 2;
}
