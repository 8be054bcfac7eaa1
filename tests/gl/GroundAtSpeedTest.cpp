#include "DrawnSurface.h"
#include "GlTestEnvironment.h"

#include "app/WindowSize.h"
#include "world/Camera.h"
#include "world/CurrentSpeed.h"
#include "world/Player.h"
#include "world/World.h"
#include "world/WorldConstants.h"

#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// The ground at speed, on the landscape the game ships with: what the map tool makes from its
// default seed, felt and drawn as the game builds them.

namespace {

constexpr int defaultSide = 4097;
// How far the ball's centre may dip under the drawn surface before it counts as gone through:
// a tenth of its radius, where a ball resting on the ground has its centre a whole radius up.
constexpr double sinkTolerance = 1.0;

struct DefaultLandscape {
    std::vector<float> samples;
    World* world = nullptr;
};

// Made once: the map tool writes dat.raw, the world reads it as the game does, and the file goes
// again. The world, like the game's, lives until the process ends.
const DefaultLandscape& defaultLandscape() {
    static const DefaultLandscape landscape = [] {
        DefaultLandscape made;
        const std::string file = (gltest::dataDir() / "dat.raw").string();
        const std::string command = std::string(KESTAVO_MAP_BIN) + " generate -o " + file;
        if (std::system(command.c_str()) != 0) {
            ADD_FAILURE() << "could not run: " << command;
            return made;
        }
        std::vector<float> samples(std::size_t{defaultSide} * defaultSide);
        std::FILE* in = std::fopen(file.c_str(), "rb");
        const bool read =
            in && std::fread(samples.data(), sizeof(float), samples.size(), in) == samples.size();
        if (in) {
            std::fclose(in);
        }
        if (read) {
            made.world = gltest::freshWorld();
            made.samples = std::move(samples);
        } else {
            ADD_FAILURE() << "could not read " << file;
        }
        gltest::removeFile("dat.raw");
        return made;
    }();
    return landscape;
}

double drawnUnder(const btVector3& at) {
    return gltest::drawnMeshHeight(defaultLandscape().samples, defaultSide, at.x(), at.z());
}

bool overLandscape(const btVector3& at) {
    return std::fabs(at.x()) < landscapeHalfWidth && std::fabs(at.z()) < landscapeHalfWidth;
}

// The ball after one physics substep, as the world's substep callback sees it.
struct Substep {
    int tick;
    int substep;
    btVector3 at;
    btVector3 velocity;
};

struct Trace {
    btRigidBody* ball = nullptr;
    int tick = 0;
    int substep = 0;
    std::vector<Substep> substeps;
};

void recordSubstep(btDynamicsWorld* world, btScalar) {
    auto* trace = static_cast<Trace*>(world->getWorldUserInfo());
    trace->substeps.push_back({trace->tick, trace->substep++,
                               trace->ball->getWorldTransform().getOrigin(),
                               trace->ball->getLinearVelocity()});
}

// What a maintainer needs to see where the ground let the ball go: where, how fast, the drawn
// surface and its slope there, and what the physics feels there.
double feltUnder(World* world, const btVector3& at) {
    const btVector3 from(at.x(), 5000.0f, at.z()), to(at.x(), -5000.0f, at.z());
    btCollisionWorld::ClosestRayResultCallback hit(from, to);
    world->dynamicsWorld->rayTest(from, to, hit);
    return hit.hasHit() ? hit.m_hitPointWorld.y() : std::nan("");
}

std::string describe(World* world, const Substep& s) {
    const btVector3& at = s.at;
    const double drawn = drawnUnder(at);
    const double slopeX =
        drawnUnder(at + btVector3(0.5f, 0, 0)) - drawnUnder(at - btVector3(0.5f, 0, 0));
    const double slopeZ =
        drawnUnder(at + btVector3(0, 0, 0.5f)) - drawnUnder(at - btVector3(0, 0, 0.5f));
    const double felt = feltUnder(world, at);
    std::ostringstream text;
    text << "tick " << s.tick << " substep " << s.substep << ": centre (" << at.x() << ", "
         << at.y() << ", " << at.z() << "), velocity (" << s.velocity.x() << ", " << s.velocity.y()
         << ", " << s.velocity.z() << "), speed " << s.velocity.length() << "; drawn surface "
         << drawn << " (slope " << std::hypot(slopeX, slopeZ) << "), felt "
         << (std::isnan(felt) ? std::string("nothing") : std::to_string(felt));
    return text.str();
}

// With KESTAVO_GROUND_TRACE naming a file, the runs' substeps are written there as CSV, to look
// into by hand; beyond the landscape's rim the drawn and felt columns are empty.
void writeTrace(std::FILE* out, World* world, int heading, const std::vector<Substep>& substeps) {
    for (const Substep& s : substeps) {
        const bool over = overLandscape(s.at);
        std::fprintf(out, "%d,%d,%d,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,", heading, s.tick,
                     s.substep, s.at.x(), s.at.y(), s.at.z(), s.velocity.x(), s.velocity.y(),
                     s.velocity.z(), s.velocity.length());
        if (over) {
            std::fprintf(out, "%.3f,%.3f\n", drawnUnder(s.at), feltUnder(world, s.at));
        } else {
            std::fprintf(out, ",\n");
        }
    }
}

} // namespace

TEST(GroundAtSpeed, PushedFlatOutFromTheStartTheBallStaysOnTheDrawnGroundUntilTheWin) {
    const DefaultLandscape& landscape = defaultLandscape();
    ASSERT_NE(landscape.world, nullptr);
    World* world = landscape.world;
    Player* ball = world->ball();
    Trace trace;
    trace.ball = ball->body;
    world->dynamicsWorld->setInternalTickCallback(recordSubstep, &trace);
    // Shift and W held from the first tick, through the camera's own step, in headings all
    // round the start; the ball drops in, then rides the hills until the speed wins.
    CameraInput input;
    input.windowSize = sf::Vector2u(windowWidth, windowHeight);
    input.shift = true;
    input.forward = true;
    constexpr int headings = 24;
    constexpr int tickLimit = 4000;
    double fastestOverGround = 0.0;
    int leftTheLandscape = 0;
    const char* tracePath = std::getenv("KESTAVO_GROUND_TRACE");
    std::FILE* traceFile = tracePath ? std::fopen(tracePath, "w") : nullptr;
    if (traceFile) {
        std::fprintf(traceFile, "heading,tick,substep,x,y,z,vx,vy,vz,speed,drawn,felt\n");
    }
    for (int heading = 0; heading < headings; ++heading) {
        world->camera.reset();
        world->camera.yaw += 6.2831853f * static_cast<float>(heading) / headings;
        ball->respawn();
        trace.substeps.clear();
        int tick = 0;
        for (; tick < tickLimit; ++tick) {
            trace.tick = tick;
            trace.substep = 0;
            world->camera.step(input);
            if (currentSpeed >= winningSpeed) {
                break;
            }
            world->stepPhysics();
        }
        EXPECT_LT(tick, tickLimit) << "heading " << heading << " never reached the winning speed";
        if (traceFile) {
            writeTrace(traceFile, world, heading, trace.substeps);
        }
        // Substep by substep while over the landscape: past its rim there is no ground, drawn or
        // felt, and the ball falls.
        for (const Substep& s : trace.substeps) {
            if (!overLandscape(s.at)) {
                ++leftTheLandscape;
                break;
            }
            if (s.at.y() < drawnUnder(s.at) - sinkTolerance) {
                ADD_FAILURE() << "heading " << heading << ", the ball went into the ground at "
                              << describe(world, s);
                break;
            }
            fastestOverGround = std::max(fastestOverGround, double{s.velocity.length()});
        }
    }
    world->dynamicsWorld->setInternalTickCallback(nullptr);
    if (traceFile) {
        std::fclose(traceFile);
    }
    currentSpeed = 0.0f;
    // The runs reached the speeds the issue is about while still over the ground.
    EXPECT_GT(fastestOverGround, 800.0);
    // Most runs ride off the landscape's rim before the speed wins (see docs/architecture.md).
    EXPECT_GT(leftTheLandscape, 0);
}

TEST(GroundAtSpeed, ThrownAtItsSteepestFacesFarFasterThanTheWinTheBallNeverPassesThrough) {
    const DefaultLandscape& landscape = defaultLandscape();
    ASSERT_NE(landscape.world, nullptr);
    World* world = landscape.world;
    Player* ball = world->ball();
    // The drawn triangles' steepest face in every block of 32 by 32 cells, steepest first.
    constexpr int vertices = 2049;
    constexpr double cell = 30.0;
    std::vector<double> drawn(std::size_t{vertices} * vertices);
    for (int j = 0; j < vertices; ++j) {
        for (int i = 0; i < vertices; ++i) {
            drawn[static_cast<std::size_t>(j) * vertices + i] =
                gltest::drawnHeight(landscape.samples, defaultSide, i * cell - landscapeHalfWidth,
                                    j * cell - landscapeHalfWidth);
        }
    }
    struct Face {
        double slope, x, z, uphillX, uphillZ;
    };
    std::vector<Face> faces;
    constexpr int block = 32;
    for (int bj = 0; bj + block < vertices; bj += block) {
        for (int bi = 0; bi + block < vertices; bi += block) {
            Face steepest{-1, 0, 0, 0, 0};
            for (int j = bj; j < bj + block; ++j) {
                for (int i = bi; i < bi + block; ++i) {
                    auto at = [&](int di, int dj) {
                        return drawn[static_cast<std::size_t>(j + dj) * vertices + i + di];
                    };
                    // The cell's two triangles, each with a point inside it.
                    const double gradients[2][4] = {
                        {(at(1, 0) - at(0, 0)) / cell, (at(1, 1) - at(1, 0)) / cell, 0.7, 0.3},
                        {(at(1, 1) - at(0, 1)) / cell, (at(0, 1) - at(0, 0)) / cell, 0.3, 0.7}};
                    for (const auto& g : gradients) {
                        const double slope = std::hypot(g[0], g[1]);
                        if (slope > steepest.slope) {
                            steepest = {slope, (i + g[2]) * cell - landscapeHalfWidth,
                                        (j + g[3]) * cell - landscapeHalfWidth, g[0] / slope,
                                        g[1] / slope};
                        }
                    }
                }
            }
            faces.push_back(steepest);
        }
    }
    std::sort(faces.begin(), faces.end(),
              [](const Face& a, const Face& b) { return a.slope > b.slope; });
    // The map tool's default landscape is steepest at 1.53 (57 degrees).
    ASSERT_GT(faces.front().slope, 1.4);
    faces.resize(40);

    int throws = 0, through = 0;
    for (float speed : {850.0f, 1300.0f, 2500.0f}) {
        for (const Face& face : faces) {
            // Level to steeply down, from a few substeps off so that the face is met at
            // different points of a substep.
            for (int k = 0; k < 12; ++k) {
                const double down = 0.05 * k;
                const double back = 40.0 + 1.3 * k + speed / 20.0;
                const btVector3 start(static_cast<float>(face.x - face.uphillX * back), 0,
                                      static_cast<float>(face.z - face.uphillZ * back));
                const double height =
                    std::max(drawnUnder(start), drawnUnder(btVector3(static_cast<float>(face.x), 0,
                                                                     static_cast<float>(face.z))) +
                                                    back * std::tan(down)) +
                    12.0;
                const double level = speed * std::cos(down);
                ball->body->getWorldTransform().setOrigin(
                    btVector3(start.x(), static_cast<float>(height), start.z()));
                ball->body->setLinearVelocity(btVector3(static_cast<float>(level * face.uphillX),
                                                        static_cast<float>(-speed * std::sin(down)),
                                                        static_cast<float>(level * face.uphillZ)));
                ++throws;
                for (int tick = 0; tick < 8; ++tick) {
                    world->stepPhysics();
                    const btVector3 at = ball->body->getWorldTransform().getOrigin();
                    if (!overLandscape(at)) {
                        break;
                    }
                    if (at.y() < drawnUnder(at) - sinkTolerance) {
                        if (through++ == 0) {
                            ADD_FAILURE()
                                << "thrown at " << speed << " into a slope of " << face.slope
                                << ", first through at "
                                << describe(world, {tick, 3, at, ball->body->getLinearVelocity()});
                        }
                        break;
                    }
                }
            }
        }
    }
    EXPECT_EQ(through, 0) << "of " << throws << " throws";
    ball->respawn();
    currentSpeed = 0.0f;
}
