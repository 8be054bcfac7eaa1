#include "DrawnSurface.h"
#include "GlTestEnvironment.h"

#include "app/Application.h"
#include "resources/Buffer.h"
#include "resources/ResourceCache.h"
#include "terrain/HeightData.h"
#include "terrain/RepairedHeightFile.h"
#include "terrain/Terrain.h"
#include "world/CurrentSpeed.h"
#include "world/Player.h"
#include "world/World.h"
#include "world/WorldConstants.h"

#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <GL/glew.h>
#include <SFML/System/Sleep.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Deterministic bumps: +-amplitude around base, from a small integer hash.
float bump(int c, int r, float amplitude) {
    std::uint32_t h =
        static_cast<std::uint32_t>(c) * 73856093u ^ static_cast<std::uint32_t>(r) * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return (static_cast<float>(h % 2001u) / 1000.0f - 1.0f) * amplitude;
}

struct Ground {
    World* world;
    Player* ball;
    std::vector<float> samples;
    int side;
};

// A world whose ground is the given samples, read through the cache like the game's own file.
Ground groundOf(std::vector<float> samples, int side, const std::string& name) {
    gltest::writeFile(name, samples);
    World* world = gltest::freshWorld();
    Buffer* heights = world->app->resources->get(name);
    EXPECT_NE(heights, nullptr);
    const HeightRange range =
        heightRange(reinterpret_cast<const float*>(heights->data.data()), side);
    world->createTerrainBody(world->terrain(), *heights, side, range.minHeight, range.maxHeight);
    return {world, world->ball(), std::move(samples), side};
}

// A world built the way the game builds it, from dat.raw; the file is gone again afterwards.
// `log` receives what the game wrote to standard error meanwhile.
Ground worldOn(const std::vector<float>& samples, int side, std::string* log = nullptr) {
    gltest::writeFile("dat.raw", samples);
    ::testing::internal::CaptureStderr();
    World* world = gltest::freshWorld();
    const std::string written = ::testing::internal::GetCapturedStderr();
    if (log) {
        *log = written;
    }
    gltest::removeFile("dat.raw");
    return {world, world->ball(), samples, side};
}

std::vector<float> plateau(int side, float height) {
    return std::vector<float>(static_cast<std::size_t>(side) * side, height);
}

void place(Player* ball, float x, float y, float z, const btVector3& velocity = {0, 0, 0}) {
    ball->body->getWorldTransform().setOrigin(btVector3(x, y, z));
    ball->body->setLinearVelocity(velocity);
}

void tickPhysicsOnly(World* world, int ticks) {
    for (int i = 0; i < ticks; ++i) {
        world->stepPhysics();
    }
}

btVector3 origin(const Player* ball) {
    return ball->body->getWorldTransform().getOrigin();
}

using gltest::drawnHeight;

} // namespace

TEST(Physics, EveryTickSimulatesFourSixtiethsWhateverTheRealTime) {
    World* a = gltest::freshWorld();
    World* b = gltest::freshWorld();
    a->update(0);
    b->update(0);
    sf::sleep(sf::milliseconds(11));
    a->update(1);
    sf::sleep(sf::milliseconds(100));
    b->update(1);
    const float ya = a->ball()->position.y;
    EXPECT_EQ(ya, b->ball()->position.y);
    // Eight substeps of 1/60 s, semi-implicit Euler from rest.
    const double dt = 1.0 / 60.0;
    EXPECT_NEAR(ya, dropHeight - 9.8 * dt * dt * (8.0 * 9.0 / 2.0), 1e-3);
    currentSpeed = 0.0f;
}

TEST(Physics, WithoutGroundTheBallFallsAndSpeedClimbsPastTheGoal) {
    World* world = gltest::freshWorld();
    world->camera.player->body->setLinearVelocity(btVector3(0, 0, 0));
    int tick = 0;
    while (currentSpeed < winningSpeed && tick < 2000) {
        world->update(tick++);
    }
    // 850 / 9.8 s of fall at 1/15 s a tick: about 1302 ticks.
    EXPECT_NEAR(tick, 1302, 6);
    EXPECT_LT(world->ball()->position.y, -30000.0f);
    currentSpeed = 0.0f;
}

TEST(Physics, BallRestsOnLevelGroundAndNeverTurns) {
    constexpr int side = 129;
    const float level = 137.5f;
    std::vector<float> samples(static_cast<std::size_t>(side) * side);
    for (int r = 0; r < side; ++r) {
        for (int c = 0; c < side; ++c) {
            samples[static_cast<std::size_t>(r) * side + c] = 500.0f + bump(c, r, 300.0f);
        }
    }
    // A level square of 11 by 11 samples around the centre.
    for (int r = 59; r <= 69; ++r) {
        for (int c = 59; c <= 69; ++c) {
            samples[static_cast<std::size_t>(r) * side + c] = level;
        }
    }
    Ground ground = groundOf(samples, side, "level.raw");
    place(ground.ball, 0, level + 40, 0);
    tickPhysicsOnly(ground.world, 120);
    EXPECT_NEAR(origin(ground.ball).y(), level + 10.0f, 0.05f);
    EXPECT_NEAR(origin(ground.ball).x(), 0.0f, 0.05f);

    // Shoved across the bumps, it slides without any rotation.
    ground.ball->body->setLinearVelocity(btVector3(200, 0, 130));
    tickPhysicsOnly(ground.world, 60);
    const btQuaternion turn = ground.ball->body->getWorldTransform().getRotation();
    EXPECT_FLOAT_EQ(turn.w(), 1.0f);
    EXPECT_EQ(ground.ball->body->getAngularVelocity().length(), 0.0f);

    ground.ball->respawn();
    EXPECT_EQ(origin(ground.ball), btVector3(0, dropHeight, 0));
    EXPECT_EQ(ground.ball->body->getLinearVelocity(), btVector3(0, 0, 0));
}

TEST(Physics, FullSizeGroundCoversTheDrawnLandscape) {
    constexpr int side = 4097;
    Ground ground =
        groundOf(std::vector<float>(std::size_t{side} * side, 0.0f), side, "flat4097.raw");
    struct Case {
        float x, z;
        bool lands;
    };
    for (const Case& c : {Case{30700, 0, true}, Case{-30700, 30700, true}, Case{30740, 0, false},
                          Case{0, -30745, false}}) {
        place(ground.ball, c.x, 12, c.z);
        tickPhysicsOnly(ground.world, 60);
        if (c.lands) {
            EXPECT_NEAR(origin(ground.ball).y(), 10.0f, 0.05f) << c.x << "," << c.z;
        } else {
            EXPECT_LT(origin(ground.ball).y(), -50.0f) << c.x << "," << c.z;
        }
    }
    gltest::removeFile("flat4097.raw");
}

TEST(Physics, OverflowingHeightsAreSeaLevelForPictureAndGroundAlike) {
    constexpr int side = 65;
    std::vector<float> samples = plateau(side, 10.0f);
    const std::size_t spikes[] = {3, 700, 2100, 4000};
    samples[spikes[0]] = 3e38f;
    samples[spikes[1]] = -3e38f;
    samples[spikes[2]] = std::numeric_limits<float>::max();
    samples[spikes[3]] = std::numeric_limits<float>::quiet_NaN();
    std::string log;
    Ground ground = worldOn(samples, side, &log);
    EXPECT_NE(log.find("dat.raw holds 4 heights"), std::string::npos) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;

    // The texture holds exactly the bytes the ground is made of, spikes at sea level.
    auto* heights = static_cast<Buffer*>(ground.world->app->resources->find("dat.raw"));
    ASSERT_NE(heights, nullptr);
    const auto* repaired = reinterpret_cast<const float*>(heights->data.data());
    for (std::size_t spike : spikes) {
        EXPECT_EQ(repaired[spike], 0.0f) << spike;
    }
    std::vector<float> texels(samples.size());
    glBindTexture(GL_TEXTURE_2D, ground.world->terrain()->heightTexture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_LUMINANCE, GL_FLOAT, texels.data());
    EXPECT_EQ(std::memcmp(texels.data(), repaired, texels.size() * sizeof(float)), 0);

    // Dropped from the start, the ball lands on the plateau and rests there.
    ground.ball->respawn();
    tickPhysicsOnly(ground.world, 300);
    EXPECT_NEAR(origin(ground.ball).y(), 20.0f, 0.05f);
    EXPECT_LT(ground.ball->body->getLinearVelocity().length(), 0.01f);
}

TEST(Physics, OneRepairServesPictureAndGroundWhicheverAsksFirst) {
    // Sea level everywhere, so the repaired samples are as flat as the rest.
    constexpr int side = 65;
    struct Spike {
        int column, row;
        float value;
    };
    const Spike spikes[] = {{20, 30, std::numeric_limits<float>::quiet_NaN()}, {45, 12, 3e38f}};
    std::vector<float> samples = plateau(side, 0.0f);
    for (const Spike& spike : spikes) {
        samples[static_cast<std::size_t>(spike.row) * side + spike.column] = spike.value;
    }
    for (bool groundFirst : {false, true}) {
        // Built before dat.raw exists, the world has neither; its two users of the file then ask
        // for it in the order given, through the same cache.
        World* world = gltest::freshWorld();
        gltest::writeFile("dat.raw", samples);
        ::testing::internal::CaptureStderr();
        std::unique_ptr<Terrain> picture;
        auto buildPicture = [&] {
            picture = std::make_unique<Terrain>(world->app, glm::vec3(-30720, 0, -30720),
                                                glm::vec3(61440, 1, 61440));
        };
        auto buildGround = [&] {
            Buffer* heights = getHeightFile(*world->app->resources).buffer;
            ASSERT_NE(heights, nullptr);
            const HeightRange range =
                heightRange(reinterpret_cast<const float*>(heights->data.data()), side);
            world->createTerrainBody(world->terrain(), *heights, side, range.minHeight,
                                     range.maxHeight);
        };
        if (groundFirst) {
            buildGround();
            buildPicture();
        } else {
            buildPicture();
            buildGround();
        }
        const std::string log = ::testing::internal::GetCapturedStderr();
        gltest::removeFile("dat.raw");
        EXPECT_NE(log.find("dat.raw holds 2 heights"), std::string::npos) << log;
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;

        std::vector<float> texels(samples.size());
        glBindTexture(GL_TEXTURE_2D, picture->heightTexture);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_LUMINANCE, GL_FLOAT, texels.data());
        Player* ball = world->ball();
        for (const Spike& spike : spikes) {
            EXPECT_EQ(texels[static_cast<std::size_t>(spike.row) * side + spike.column], 0.0f)
                << "ground first: " << groundFirst;
            place(ball, spike.column * 960.0f - 30720.0f, 40, spike.row * 960.0f - 30720.0f);
            tickPhysicsOnly(world, 60);
            EXPECT_NEAR(origin(ball).y(), 10.0f, 0.05f) << "ground first: " << groundFirst;
        }
    }
}

TEST(Physics, GroundOfAnySizeLiesUnderTheWholeDrawnLandscape) {
    // 65 samples spread over 61440 units: 960 between neighbours.
    Ground ground = worldOn(plateau(65, 10.0f), 65);
    struct Case {
        float x, z;
        bool lands;
    };
    for (const Case& c : {Case{0, 0, true}, Case{28000, -28000, true}, Case{-30700, 30700, true},
                          Case{30740, 0, false}, Case{0, -30745, false}}) {
        place(ground.ball, c.x, 40, c.z);
        tickPhysicsOnly(ground.world, 60);
        if (c.lands) {
            EXPECT_NEAR(origin(ground.ball).y(), 20.0f, 0.05f) << c.x << "," << c.z;
        } else {
            EXPECT_LT(origin(ground.ball).y(), 0.0f) << c.x << "," << c.z;
        }
    }

    // Sent from the centre towards a corner, it goes far and never sinks below the plateau (at
    // this speed the ball hops now and then, as it does on any ground).
    place(ground.ball, 0, 20, 0, btVector3(700, 0, 700));
    float lowest = 20.0f;
    for (int tick = 0; tick < 400; ++tick) {
        tickPhysicsOnly(ground.world, 1);
        lowest = std::min(lowest, static_cast<float>(origin(ground.ball).y()));
    }
    EXPECT_GT(origin(ground.ball).x(), 15000.0f);
    EXPECT_LT(origin(ground.ball).x(), landscapeHalfWidth);
    EXPECT_GT(lowest, 19.9f);
}

TEST(Physics, OnASmallMapTheBallRestsOnTheDrawnSurfaceAwayFromTheCentre) {
    // One sunken sample, off the centre and off the diagonal (so that crossed axes show too), on
    // a 65-sample map: 960 units between samples, where half a texel is 480.
    constexpr int side = 65;
    constexpr int column = 48, row = 40;
    std::vector<float> samples = plateau(side, 0.0f);
    samples[static_cast<std::size_t>(row) * side + column] = -200.0f;
    Ground ground = worldOn(samples, side);
    // Dropped above the ground's sample point nearest the pit, it settles in the pit.
    const float x = column * 960.0f - 30720.0f, z = row * 960.0f - 30720.0f;
    place(ground.ball, x, 50, z);
    tickPhysicsOnly(ground.world, 300);
    const btVector3 at = origin(ground.ball);
    EXPECT_LT(ground.ball->body->getLinearVelocity().length(), 0.01f);
    EXPECT_LT(at.y(), -50.0f) << "not in the pit";
    // Its lowest point (the slopes around are gentle: within a tenth of a unit of the radius).
    EXPECT_NEAR(at.y() - 10.0, drawnHeight(samples, side, at.x(), at.z()), 0.5)
        << "at " << at.x() << "," << at.z();
}

TEST(Physics, SmallRoughMapsAreFeltWhereDrawnBetweenTheirSamples) {
    // Bumps of 15% of a texel's width: slopes up to 0.3, bending at every texel centre.
    for (int side : {65, 513, 1025}) {
        const double texel = 61440.0 / side;
        std::vector<float> samples(static_cast<std::size_t>(side) * side);
        for (int r = 0; r < side; ++r) {
            for (int c = 0; c < side; ++c) {
                samples[static_cast<std::size_t>(r) * side + c] =
                    300.0f + bump(c, r, static_cast<float>(0.15 * texel));
            }
        }
        Ground ground = worldOn(samples, side);
        auto mesh = [&](double x, double z) { return gltest::meshHeight(samples, side, x, z); };
        // The middles of the map's own cells, where its samples' grid was felt worst, and
        // scattered points off every grid.
        std::vector<std::pair<double, double>> points;
        const int stride = std::max(1, (side - 1) / 40);
        for (int r = 0; r + 1 < side; r += stride) {
            for (int c = 0; c + 1 < side; c += stride) {
                const double spacing = 61440.0 / (side - 1);
                points.emplace_back((c + 0.5) * spacing - 30720.0, (r + 0.5) * spacing - 30720.0);
            }
        }
        std::uint32_t state = 12345u;
        auto next = [&state] {
            state = state * 1664525u + 1013904223u;
            return (state >> 8) / 16777216.0 * 61400.0 - 30700.0;
        };
        for (int i = 0; i < 2000; ++i) {
            const double x = next();
            points.emplace_back(x, next());
        }
        double worstMesh = 0.0, worstFilter = 0.0;
        for (const auto& [x, z] : points) {
            const btVector3 from(static_cast<float>(x), 2000.0f, static_cast<float>(z));
            const btVector3 to(static_cast<float>(x), -2000.0f, static_cast<float>(z));
            btCollisionWorld::ClosestRayResultCallback hit(from, to);
            ground.world->dynamicsWorld->rayTest(from, to, hit);
            ASSERT_TRUE(hit.hasHit()) << side << ": nothing under " << x << "," << z;
            const double felt = hit.m_hitPointWorld.y();
            worstMesh = std::max(worstMesh, std::fabs(felt - mesh(x, z)));
            worstFilter = std::max(worstFilter, std::fabs(felt - drawnHeight(samples, side, x, z)));
        }
        EXPECT_LT(worstMesh, 0.05) << side << " samples a side: felt off the drawn triangles";
        // The filter also bends at texel centres inside the triangles, which follow it to within
        // a quarter of their 30 units times the change of slope there (at most 0.6): 4.5.
        EXPECT_LT(worstFilter, 5.0) << side << " samples a side: felt off the texture's filter";
    }
}

TEST(Physics, BallFlyingIntoASteepFaceDoesNotPassThroughIt) {
    // Flat ground whose right half rises as one plane at the given angle; 257 samples put 240
    // units between them, so each face is far larger than the ball.
    constexpr int side = 257;
    const float spacing = landscapeWidth / (side - 1);
    const float foot = 2000.0f; // x where the face starts to rise
    struct Case {
        float degrees;
        float speed;
    };
    int passedThrough = 0, runs = 0;
    for (const Case& c : {Case{30, 700}, Case{30, 900}, Case{45, 700}, Case{45, 800}, Case{45, 900},
                          Case{60, 700}, Case{60, 800}, Case{60, 900}}) {
        const float slope = std::tan(c.degrees * 3.14159265f / 180.0f);
        std::vector<float> samples(static_cast<std::size_t>(side) * side);
        for (int r = 0; r < side; ++r) {
            for (int col = 0; col < side; ++col) {
                const float x = (col - (side - 1) / 2.0f) * spacing;
                samples[static_cast<std::size_t>(r) * side + col] =
                    x > foot ? (x - foot) * slope : 0.0f;
            }
        }
        auto surface = [&](float x) { return x > foot ? (x - foot) * slope : 0.0f; };
        Ground ground = worldOn(samples, side);
        // Thrown from the air at the face, from a little further off each time so that it
        // meets the face at different points of a substep.
        for (int start = 0; start < 16; ++start) {
            const float angle = 0.5f * static_cast<float>(start) / 16.0f; // level to downwards
            place(ground.ball, foot - 300.0f - 1.7f * static_cast<float>(start),
                  20.0f + 300.0f * std::tan(angle), 100.0f * static_cast<float>(start),
                  btVector3(c.speed * std::cos(angle), -c.speed * std::sin(angle), 0));
            ++runs;
            for (int tick = 0; tick < 30; ++tick) {
                tickPhysicsOnly(ground.world, 1);
                const btVector3 at = origin(ground.ball);
                if (at.y() < surface(at.x()) - 1.0f) {
                    ++passedThrough;
                    break;
                }
            }
        }
    }
    EXPECT_EQ(passedThrough, 0) << "of " << runs << " throws";
}

TEST(Physics, BallLandsOnTheGeneratedLandscapeAndStaysOnIt) {
    const std::string file = (gltest::dataDir() / "generated.raw").string();
    const std::string command = std::string(KESTAVO_MAP_BIN) + " generate -o " + file;
    ASSERT_EQ(std::system(command.c_str()), 0);
    constexpr int side = 4097;
    std::vector<float> samples(std::size_t{side} * side);
    {
        std::FILE* in = std::fopen(file.c_str(), "rb");
        ASSERT_NE(in, nullptr);
        ASSERT_EQ(std::fread(samples.data(), sizeof(float), samples.size(), in), samples.size());
        std::fclose(in);
    }
    Ground ground = groundOf(samples, side, "generated.raw");
    ground.ball->respawn();
    auto cornerRange = [&](float x, float z) {
        const int c = static_cast<int>(std::floor(x / 15.0f + 2048.0f));
        const int r = static_cast<int>(std::floor(z / 15.0f + 2048.0f));
        float low = 1e30f, high = -1e30f;
        for (int dr = 0; dr <= 1; ++dr) {
            for (int dc = 0; dc <= 1; ++dc) {
                const float h = samples[static_cast<std::size_t>(r + dr) * side + c + dc];
                low = std::min(low, h);
                high = std::max(high, h);
            }
        }
        return std::make_pair(low, high);
    };
    EXPECT_LT(cornerRange(0, 0).second, 990.0f) << "the start must lie above the ground";
    // Land, then slide wherever the slopes take it: the centre stays a radius above the surface.
    tickPhysicsOnly(ground.world, 150);
    for (int check = 0; check < 20; ++check) {
        tickPhysicsOnly(ground.world, 15);
        const btVector3 at = origin(ground.ball);
        const float low = cornerRange(at.x(), at.z()).first;
        EXPECT_GE(at.y(), low + 9.0f) << "below the ground at " << at.x() << "," << at.z();
    }
    EXPECT_LT(ground.ball->position.y, 990.0f) << "the ball came down onto the ground";
    gltest::removeFile("generated.raw");
}
