// Any bytes as a height file: the side, the range, the clean-up of non-finite samples and the
// collision shape over the bytes, with a ball dropped on it for a few steps.
#include "heightfile/Format.h"
#include "heightfile/Repair.h"
#include "terrain/HeightData.h"
#include "terrain/HeightfieldShape.h"
#include "world/WorldConstants.h"

#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void dropBall(btHeightfieldTerrainShape* shape, float originY) {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
    world.setGravity(btVector3(0, -gravity, 0));

    btRigidBody ground(0, nullptr, shape);
    btTransform placement;
    placement.setIdentity();
    placement.setOrigin(btVector3(0, originY, 0));
    ground.setWorldTransform(placement);
    world.addRigidBody(&ground);

    btSphereShape sphere(ballRadius);
    btVector3 inertia(0, 0, 0);
    sphere.calculateLocalInertia(ballMass, inertia);
    btRigidBody ball(ballMass, nullptr, &sphere, inertia);
    btTransform start;
    start.setIdentity();
    start.setOrigin(btVector3(0, dropHeight, 0));
    ball.setWorldTransform(start);
    ball.setCcdMotionThreshold(ballSweepThreshold);
    ball.setCcdSweptSphereRadius(ballSweepRadius);
    ball.setLinearVelocity(btVector3(900, 0, 300));
    world.addRigidBody(&ball);

    for (int tick = 0; tick < 8; ++tick)
        world.stepSimulation(requestedTickSeconds, substepsPerTick, substepSeconds);
    // Finite samples must never throw the ball to NaN.
    if (!std::isfinite(ball.getWorldTransform().getOrigin().y()))
        std::abort();

    world.removeRigidBody(&ball);
    world.removeRigidBody(&ground);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The game's buffers are malloc-aligned; copy so the samples are too.
    std::vector<char> bytes(data, data + size);
    const int side = heightfile::gridSide(bytes.size());
    if (side < 2 || side > 512)
        return 0;
    auto* samples = reinterpret_cast<float*>(bytes.data());
    heightfile::repairHeights(samples, side);
    const HeightRange range = heightRange(samples, side);
    if (range.minHeight > 0.0f || range.maxHeight < -3e38f)
        std::abort();
    btHeightfieldTerrainShape* shape =
        createHeightfieldShape(bytes.data(), side, range.minHeight, range.maxHeight);
    dropBall(shape, heightfieldOriginY(range.minHeight, range.maxHeight));
    delete shape;
    return 0;
}
